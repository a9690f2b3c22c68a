// comreg: registers and unregisters an in-process COM server library.
// The usage text below is its manual.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/com_create.h"
#include "platform/com/com_error_info.h"
#include "platform/com/com_init.h"
#include "platform/com/com_ptr.h"
#include "platform/library.h"

namespace {

// Exit codes.
enum : int { kDone = 0, kFailed = 1, kUsageError = 2 };

constexpr const char* kUsage =
    "usage: comreg [-u] LIBRARY\n"
    "       comreg -h | --help\n"
    "Registers the in-process COM server LIBRARY in HKEY_CLASSES_ROOT by\n"
    "calling its DllRegisterServer: its classes, ProgIDs, interfaces and type\n"
    "library, with the library's absolute path as the server of its classes.\n"
    "-u unregisters it by calling its DllUnregisterServer.\n"
    "LIBRARY is a path (libx.so in the current folder is ./libx.so); a bare\n"
    "name is looked up beside comreg first, then through the system's search.\n"
    "The registry store is the folder named by GW_REGISTRY_ROOT\n"
    "(default /var/lib/dorvik-gw/registry).\n"
    "Exit codes: 0 done; 1 the library could not be loaded, lacks the entry,\n"
    "or the entry failed (the reason on stderr); 2 usage error.\n";

// Returns the exit code as well as printing, so that main can end with "return Usage(...)". An
// empty problem prints the manual alone.
int Usage(const std::string& problem = "") {
  if (!problem.empty()) std::fprintf(stderr, "comreg: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kUsageError;
}

// "text (0x80070005)": the server's own description when it left one,
// else the system's text of `hr`.
std::string Reason(plat::HRESULT hr) {
  std::string text;
  plat::ComPtr<plat::IErrorInfo> info;
  // Compared with S_OK rather than tested for success, because in COM S_FALSE is also a success
  // code and means that no error object was left.
  if (plat::GetErrorInfo(0, info.Put()) == plat::S_OK) {
    plat::ComBstr description;
    info->GetDescription(description.Out());
    text = description.Utf8();
  }
  if (text.empty()) text = plat::ComErrorMessage(hr);
  if (text.empty()) text = "Error";
  char code[16];
  // The cast turns a negative HRESULT into its plain 32 bits. "0x" and eight digits make ten
  // characters, which fit in the buffer with the terminator.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(hr));
  return text + " (" + code + ")";
}

int Run(const std::string& library, bool unregister) {
  // Stays in scope until Run returns, so the library is still held while its entry runs and while
  // Reason reads and releases an error object whose code may lie in that library.
  plat::UniqueModule module(plat::LoadLibrary(library));
  if (!module.valid()) {
    const uint32_t err = plat::GetLastError();
    std::fprintf(stderr, "comreg: cannot load %s: %s (%u)\n", library.c_str(),
                 plat::LibraryErrorMessage().c_str(), err);
    return kFailed;
  }
  const char* entry_name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  // One function type serves both entries, since DllRegisterServer and DllUnregisterServer alike
  // take no arguments and return an HRESULT.
  plat::DllRegisterServerFunc entry = nullptr;
  int rc = kDone;
  if (!plat::GetProcAddressAs(module.get(), entry_name, &entry)) {
    std::fprintf(stderr, "comreg: %s has no entry %s: %s (%u)\n", library.c_str(), entry_name,
                 plat::SystemErrorMessage(plat::GetLastError()).c_str(), plat::GetLastError());
    rc = kFailed;
  } else if (const plat::HRESULT hr = entry(); plat::FAILED(hr)) {
    std::fprintf(stderr, "comreg: %s of %s failed: %s\n", entry_name, library.c_str(), Reason(hr).c_str());
    rc = kFailed;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool unregister = false;
  // Takes options off the front until a plain argument is left. A lone "-" is too short to be an
  // option and counts as LIBRARY, and help ends the program at once, even after -u.
  while (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    if (args[0] == "-h" || args[0] == "--help") {
      std::fputs(kUsage, stdout);
      return kDone;
    }
    if (args[0] != "-u") return Usage("unknown option " + args[0]);
    unregister = true;
    args.erase(args.begin());
  }
  if (args.size() != 1) return Usage();
  // COM stays initialized around the whole of Run, whose local module and error objects are gone
  // before CoUninitialize. Run returns a code on failure instead of exiting, so the pair stays
  // matched.
  plat::CoInitialize();
  const int rc = Run(args[0], unregister);
  plat::CoUninitialize();
  return rc;
}
