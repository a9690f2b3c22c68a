// What an in-process COM server (a shared library) is made of: objects
// with reference counts, class factories, and the bodies of the exports
// DllGetClassObject and DllCanUnloadNow.
//
// A server describes itself once and exports the four entries:
//
//   constexpr plat::ComClass kClasses[] = {
//       {CLSID_Foo, "Foo", "Foo Object", &plat::CreateInstanceOf<TFoo>},
//   };
//   constexpr const plat::DispInterface* kInterfaces[] = {&kFooInterface};
//   constexpr plat::ComServerInfo kServer = {"foolib", LIBID_foolib, 1, 0,
//                                            "foolib Library", kClasses, kInterfaces};
//
//   extern "C" plat::HRESULT DllGetClassObject(const plat::CLSID& clsid, const plat::IID& iid, void** object) {
//     return plat::GetServerClassObject(kServer, clsid, iid, object);
//   }
//   extern "C" plat::HRESULT DllCanUnloadNow() { return plat::ServerCanUnloadNow(); }
//   extern "C" plat::HRESULT DllRegisterServer() { return plat::RegisterServer(kServer); }
//   extern "C" plat::HRESULT DllUnregisterServer() { return plat::UnregisterServer(kServer); }
//
// and links gw_platform_com_server (platform/CMakeLists.txt), which binds
// the library's own symbols inside it. Its classes derive from ComObject;
// every method that can throw (an allocation is enough) runs its body in
// Guard (platform/com/com_guard.h). Dual interfaces take their IDispatch from a
// member table (platform/com/com_dispatch.h).
//
// The counts below are the library's own: each server library holds its
// copy of this layer.
#pragma once

#include <atomic>
#include <span>
#include <type_traits>

#include "platform/com/com_guard.h"
#include "platform/com/com_interfaces.h"
#include "platform/com/com_ptr.h"

namespace plat {

struct DispInterface;  // platform/com/com_dispatch.h

// The library's live objects (every ComObject, class factories and type
// information included) and server locks (IClassFactory::LockServer).
void ServerObjectCreated();
void ServerObjectDestroyed();
void ServerLock(bool lock);
// DllCanUnloadNow: S_OK when no object of the library is alive and no lock
// is held, else S_FALSE.
HRESULT ServerCanUnloadNow();

namespace com_detail {

// *object = `self` as the interface `iid`, when I or one of its bases is it.
template <class I>
bool FindInterface(I* self, const IID& iid, void** object) {
  if (iid == I::kIid) {
    *object = self;
    return true;
  }
  if constexpr (std::is_same_v<I, IUnknown>) {
    return false;
  } else {
    return FindInterface<typename I::Base>(self, iid, object);
  }
}

template <class First, class... Rest>
struct FirstOf {
  using type = First;
};

}  // namespace com_detail

// The base of a server's classes: one object offering `Interfaces` (each an
// interface or a DualInterface of one, platform/com/com_dispatch.h) and
// ISupportErrorInfo for them, counted among the library's objects.
// QueryInterface answers for each interface and its bases (IUnknown from the
// first, the object's identity). The count starts at 0: hand a new object to
// a ComPtr (MakeComObject) or QueryInterface it. Reference counts may be
// changed from any thread.
template <class... Interfaces>
class ComObject : public Interfaces..., public ISupportErrorInfo {
 public:
  ComObject() { ServerObjectCreated(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() { ServerObjectDestroyed(); }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const bool found = (com_detail::FindInterface<Interfaces>(static_cast<Interfaces*>(this), iid, object) || ...);
    if (!found && iid == IID_ISupportErrorInfo) *object = static_cast<ISupportErrorInfo*>(this);
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
    return ((iid == Interfaces::kIid) || ...) ? S_OK : S_FALSE;
  }

 protected:
  // ComGuard for a method of this object: failures name the first
  // interface and ErrorSource().
  template <class Body>
  HRESULT Guard(Body&& body) noexcept {
    return ComGuard(com_detail::FirstOf<Interfaces...>::type::kIid, ErrorSource(), std::forward<Body>(body));
  }
  // The source that error information names (a ProgID, say); "" by default.
  virtual const char* ErrorSource() const { return ""; }

 private:
  std::atomic<ULONG> references_{0};
};

// A new T held by a ComPtr.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// Creates one new object as its `iid` interface; what a class factory calls.
using ComCreator = HRESULT (*)(const IID& iid, void** object);

// A creatable class of a server.
struct ComClass {
  const CLSID& clsid;
  const char* name;         // the class name; its ProgID is "<library name>.<name>"
  const char* description;  // its help text, "" for none
  ComCreator create;        // usually &CreateInstanceOf<TClass>
};

// A new T (default-constructed) as its `iid` interface. A constructor that
// throws fails the creation the way ComGuard says (for IClassFactory).
template <class T>
HRESULT CreateInstanceOf(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return ComGuard(IID_IClassFactory, "", [&] { return MakeComObject<T>()->QueryInterface(iid, object); });
}

// A server library: its classes, its interfaces and its type library's
// identity, which registration writes into HKCR
// (platform/com/com_registration.h).
struct ComServerInfo {
  const char* library_name;  // "koruclient"
  const GUID& libid;         // the type library's id
  WORD major_version;
  WORD minor_version;
  const char* help;          // the type library's help text
  std::span<const ComClass> classes;
  std::span<const DispInterface* const> interfaces;
};

// DllGetClassObject: a new class factory for `clsid` (one new object per
// CreateInstance), as its `iid` interface. CLASS_E_CLASSNOTAVAILABLE for a
// class the server does not have.
HRESULT GetServerClassObject(const ComServerInfo& server, const CLSID& clsid, const IID& iid, void** object);

}  // namespace plat
