// Creating COM objects: classes looked up in HKCR, their in-process server
// loaded and asked for the object.
//
// A class is registered (platform/com/com_registration.h) under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value is the
// path of its server library; HKEY_CLASSES_ROOT\<ProgID>\CLSID names the
// class of a ProgID. The registry store is the one of GW_REGISTRY_ROOT
// (platform/registry.h), read at every creation.
//
// A server library is loaded (platform/library.h) at the first creation of
// one of its classes and stays loaded, for every object it made, until
// CoFreeUnusedLibraries finds that its DllCanUnloadNow allows the unload.
// The table of loaded servers is this module's own (the layer is a static
// library): each program or library that creates objects loads and frees
// its servers itself.
//
// The calling thread must be initialised (platform/com/com_init.h); the calls
// may be made from any such thread.
//
// Linking. The thread's apartment and error information
// (platform/com/com_error_info.h) are one per process only while the program
// exports the layer's entry gw_com_thread_state, to which the server
// libraries it loads bind: a program that creates objects must be linked
// with "-Wl,--export-dynamic-symbol=gw_com_thread_state". Linking the
// target gw_platform, directly or through any target that links it, adds
// that option (its usage requirements); a program linked by other means
// passes it itself. Without it a server keeps a state of its own: the
// error information its methods leave never reaches the caller, which then
// finds none after a failed call. A server library links
// gw_platform_com_server instead (platform/com/com_server.h).
#pragma once

#include <string_view>

#include "platform/com/com_interfaces.h"

namespace plat {

// Where an object may be made; only in-process servers exist here.
enum : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER,
};

// The exports of an in-process server.
using DllGetClassObjectFunc = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFunc = HRESULT (*)();
using DllRegisterServerFunc = HRESULT (*)();
using DllUnregisterServerFunc = HRESULT (*)();

// The class object (usually its IClassFactory) of `clsid` as its `iid`
// interface, from the class's server library. Failures, with *object null:
//   E_POINTER            null `object`
//   CO_E_NOTINITIALIZED  the thread has not called CoInitializeEx
//   REGDB_E_CLASSNOTREG  no such class, no server path, or `context` does
//                        not allow an in-process server
//   REGDB_E_READREGDB    the registry store could not be read
//   0x8007007E           the server library cannot be loaded (ERROR_MOD_NOT_FOUND
//                        as an HRESULT; LibraryErrorMessage() tells why)
//   CO_E_ERRORINDLL      it has no DllGetClassObject
//   anything DllGetClassObject answers (CLASS_E_CLASSNOTAVAILABLE, ...)
HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void* reserved, const IID& iid, void** object);

// A new object of `clsid` as its `iid` interface: CoGetClassObject for
// IClassFactory, then its CreateInstance (whose failures pass through, with
// the thread's error information it left).
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object);

// The class of a ProgID ("koruclient.KORUTransaction"). CO_E_CLASSSTRING
// for an empty ProgID, one holding "\" or a NUL, one not registered, or one
// whose class text is no GUID; REGDB_E_READREGDB when the store could not
// be read. *clsid is all zeros on failure.
HRESULT CLSIDFromProgID(std::string_view prog_id, CLSID* clsid);

// Unloads every server library this module loaded whose DllCanUnloadNow
// answers S_OK (a library without that export stays).
void CoFreeUnusedLibraries();

}  // namespace plat
