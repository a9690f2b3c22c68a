// The COM layer's basic types: HRESULT and its codes, GUIDs, and the small
// integer types the interfaces use.
//
// The COM layer as a whole (the headers platform/com/com_*.h):
//   com_types.h         HRESULT codes and texts, GUID
//   com_guid.h          GUID text, CoCreateGuid
//   com_utf16.h         text between UTF-8 and UTF-16
//   com_bstr.h          BSTR (UTF-16) and its owner ComBstr
//   com_variant.h       VARIANT, CURRENCY, DATE, conversions, ComVariant
//   com_currency.h      CURRENCY from and to decimal text
//   com_interfaces.h    IUnknown, IDispatch, IClassFactory, IEnumVARIANT,
//                       ISupportErrorInfo, IErrorInfo, ICreateErrorInfo
//   com_typeinfo.h      ITypeInfo and its descriptions
//   com_ptr.h           ComPtr, the owner of an interface reference
//   com_init.h          CoInitializeEx / CoUninitialize
//   com_error_info.h    the thread's error information
//   com_create.h        CoCreateInstance, ProgIDs, unloading servers
//   com_errors.h        EOleSysError / EOleException, OleCheck, SafeCallCheck
//   com_client.h        raising helpers for callers: creation, late binding
//   com_guard.h         ComGuard: no exception leaves a COM method
//   com_server.h        what a server is made of: objects, factories,
//                       DllGetClassObject, DllCanUnloadNow
//   com_dispatch.h      IDispatch and ITypeInfo from a static member table
//   com_registration.h  DllRegisterServer / DllUnregisterServer in HKCR
//
// A program that creates COM objects shares its thread's COM state with the
// servers only when linked as com_create.h says (the target gw_platform
// does it).
//
// Like the Win32 calls they stand in for, the layer's functions answer with
// an HRESULT and never throw. Only com_errors.h and com_client.h raise, for
// callers that work with exceptions, and the owners ComBstr and ComVariant
// raise std::bad_alloc as the standard strings do.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

using HRESULT = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using UINT = uint32_t;
using BOOL = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using MEMBERID = int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A Win32 error number as an HRESULT (facility 7); 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code) {
  return code == 0 ? 0 : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);

// The system's text for an HRESULT ("Class not registered"): the COM codes
// above, and the Win32 text of a facility-7 code (platform/last_error.h).
// "" for a code without a text here.
std::string ComErrorMessage(HRESULT hr);

// A 16-byte identifier of an interface (IID), a class (CLSID) or a type
// library.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;

inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

}  // namespace plat
