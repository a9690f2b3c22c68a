/*
 * Keeps the two counts that decide whether the library may be unloaded, and hands out class
 * factories. A factory is itself a ComObject, so a caller holding one keeps the object count above
 * zero even before creating anything.
 */
#include "platform/com/com_server.h"

namespace plat {

namespace {

// This library's own counts (see the header).
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// The factory of one class: one new object per CreateInstance.
class ClassFactory : public ComObject<IClassFactory> {
 public:
  explicit ClassFactory(const ComClass& cls) : class_(cls) {}

  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return class_.create(iid, object);
  }

  HRESULT LockServer(BOOL lock) override {
    ServerLock(lock != 0);
    return S_OK;
  }

 private:
  // Refers to the entry in the server's class table, which must outlive the factory.
  const ComClass& class_;
};

}  // namespace

void ServerObjectCreated() { ++g_objects; }
void ServerObjectDestroyed() { --g_objects; }

void ServerLock(bool lock) {
  if (lock) {
    ++g_locks;
  } else {
    --g_locks;
  }
}

HRESULT ServerCanUnloadNow() { return g_objects == 0 && g_locks <= 0 ? S_OK : S_FALSE; }

HRESULT GetServerClassObject(const ComServerInfo& server, const CLSID& clsid, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (const ComClass& cls : server.classes) {
    if (cls.clsid == clsid) {
      // The temporary ComPtr raises the count to 1 and a successful QueryInterface to 2, so the
      // caller's reference remains when the temporary goes. If the interface is refused, that
      // release destroys the factory.
      return ComGuard(IID_IClassFactory, "", [&] { return MakeComObject<ClassFactory>(cls)->QueryInterface(iid, object); });
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace plat
