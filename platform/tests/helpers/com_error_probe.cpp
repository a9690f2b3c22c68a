// Creates a collection of the test COM server (registered in the registry
// of GW_REGISTRY_ROOT), asks it for an item it does not hold and prints
// what the thread's error information then says: the description the
// server's method left, or "none". Built twice: through the platform
// target, and with the layer's archive alone (com_error_probe_unexported).
#include <cstdio>

#include "platform/com/com_bstr.h"
#include "platform/com/com_create.h"
#include "platform/com/com_error_info.h"
#include "platform/com/com_init.h"
#include "platform/tests/com_server/gwtest_com.h"

int main() {
  if (plat::CoInitialize() != plat::S_OK) return 2;
  gwtest::IGwItems* items = nullptr;
  const plat::HRESULT created = plat::CoCreateInstance(gwtest::CLSID_GwItems, nullptr, plat::CLSCTX_INPROC_SERVER,
                                                       gwtest::IID_IGwItems, reinterpret_cast<void**>(&items));
  if (created != plat::S_OK) {
    std::printf("not created: %08X\n", static_cast<unsigned>(created));
    return 1;
  }
  gwtest::IGwItem* item = nullptr;
  items->Item(5, &item);
  plat::IErrorInfo* info = nullptr;
  if (plat::GetErrorInfo(0, &info) == plat::S_OK && info != nullptr) {
    plat::BSTR description = nullptr;
    info->GetDescription(&description);
    std::printf("%s\n", plat::Utf8FromBstr(description).c_str());
    plat::SysFreeString(description);
    info->Release();
  } else {
    std::printf("none\n");
  }
  items->Release();
  plat::CoFreeUnusedLibraries();
  plat::CoUninitialize();
  return 0;
}
