// Loading shared libraries at run time: LoadLibrary, GetProcAddress and
// FreeLibrary in their Win32 shapes.
//
// Who relies on it: the bridge loads the client library (from a folder its
// caller names, from an installation folder read in the registry, then by
// bare name) and binds its entries by name; the data components load the
// bridge (by bare name first, then from a folder) and bind its exports; the
// COM layer loads an in-process server by the path registered for a class
// and binds DllGetClassObject and DllCanUnloadNow, and a server finds its
// own file to register it. Nothing else in the system calls the system's
// loader.
//
// Names. The caller gives the file name as it is on this system: where the
// Windows name is "X.dll" the file is "libX.so", and mapping one to the
// other is the caller's business (nothing here adds "lib" or ".so"). A "\"
// in the name is read as "/".
//   - A name with a "/" is a path, absolute or relative to the current
//     folder: only that file is tried.
//   - A bare name is tried beside the program first (the folder of
//     ProgramPath(), platform/process_args.h), then through the system's
//     search (LD_LIBRARY_PATH, the RUNPATH of the module this layer is linked
//     into, the linker cache, the system folders; see ld.so(8)). The program's
//     folder is tried by path rather than left to the programs' RUNPATH
//     $ORIGIN: the system loader honours the RUNPATH of the module that calls
//     it, and under AddressSanitizer that caller is the sanitizer's run-time
//     (its dlopen interceptor stands in between), so $ORIGIN would not count.
//
// Loading resolves every symbol the library needs at once (RTLD_NOW), so a
// library with a missing dependency or symbol fails here rather than at a
// later call; and keeps the library's symbols out of the global scope
// (RTLD_LOCAL), so libraries that export the same names (every COM server
// exports DllGetClassObject) never stand in for one another. Entries are
// reached only through GetProcAddress.
//
// Counting, like Win32: every successful LoadLibrary of one library returns
// the same handle and counts one load; each FreeLibrary undoes one, and the
// last unloads the library (its static destructors run). One library means
// one file as the system loader sees it: another name for the same file (a
// link, a relative path) gives the same handle, a copy elsewhere its own.
//
// Handles are opaque. This layer is a static library, so the program and
// each shared library linked with it keep their own table of handles: hand a
// handle only to calls made from the module that loaded it. A handle that
// table does not hold (never given out, or freed by its last FreeLibrary)
// fails with ERROR_INVALID_HANDLE; it is never passed to the system loader.
//
// Failing calls return nullptr or false and set the thread's last error
// (platform/last_error.h); LibraryErrorMessage() then has the system
// loader's own words for the log. Successful calls leave the last error as
// it was, as in Win32.
//
// Every call may be made from any thread. A library's initialisation runs
// inside LoadLibrary under the system loader's lock: it must not wait for
// another thread that loads or frees a library.
//
// Every holder of a load keeps it in a UniqueModule (below), so that each
// load is freed exactly once, on every way out:
//
//   plat::UniqueModule module(plat::LoadLibrary(path));
//   if (!module.valid()) return ...;        // LoadLibrary's last error
//   if (!plat::GetProcAddressAs(module.get(), "entry", &entry)) return ...;
//   ...                                     // freed when `module` goes
#pragma once

#include <string>
#include <string_view>

#include "platform/last_error.h"

namespace plat {

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;  // opaque
using FARPROC = void (*)();    // an entry; cast it to its real type to call it

// Loads the library `file_name` (see Names above) or counts one more load of
// it. nullptr on failure: ERROR_MOD_NOT_FOUND (126) when no place tried gave
// a loadable library (no such file, not a library, a dependency or symbol
// missing); ERROR_INVALID_PARAMETER for an empty name or one holding a NUL.
HMODULE LoadLibrary(std::string_view file_name);

// The entry `name` of a loaded library. nullptr on failure:
// ERROR_PROC_NOT_FOUND (127) when the library has no such entry,
// ERROR_INVALID_HANDLE for a handle this module's table does not hold,
// ERROR_INVALID_PARAMETER for a name holding a NUL.
FARPROC GetProcAddress(HMODULE module, std::string_view name);

// GetProcAddress cast to the caller's function type: *entry gets the entry,
// nullptr when it fails; false then, with the last error set as above.
template <typename Fn>
bool GetProcAddressAs(HMODULE module, std::string_view name, Fn* entry) {
  *entry = reinterpret_cast<Fn>(GetProcAddress(module, name));
  return *entry != nullptr;
}

// Undoes one load of `module`; the last one unloads the library, and the
// handle is no longer valid after it. False with ERROR_INVALID_HANDLE for a
// handle this module's table does not hold, or when the system loader
// refuses to unload (then with its message).
bool FreeLibrary(HMODULE module);

// The absolute path of the loaded library (or program) that holds
// `address`, a function or object of it: its file as it was loaded, made
// absolute against the current folder without resolving links. A COM
// server finds its own file this way to register it. "" with
// ERROR_MOD_NOT_FOUND when no loaded module holds `address`.
std::string ModuleFileName(const void* address);

// The system loader's message about the calling thread's last failed call
// above, for logs ("/opt/x/libdblib8.so: cannot open shared object file: No
// such file or directory"); for a bare name, the message of each place
// tried, joined by "; ". "" after a success, and after failures the loader
// had no part in (a bad parameter or handle).
std::string LibraryErrorMessage();

// The owner of one load of a library, the way UniqueFd owns a descriptor:
// FreeLibrary exactly once, when the owner goes or is reset. Freeing keeps
// the thread's last error as it was, so a failure path may let the owner go
// and report the error of the call that failed. Move-only; one thread at a
// time. Hand it only to the module that loaded it (see Handles above).
class UniqueModule {
 public:
  UniqueModule() = default;
  // Takes one load of `module` over; nullptr holds nothing.
  explicit UniqueModule(HMODULE module) : module_(module) {}
  ~UniqueModule() { Reset(); }
  UniqueModule(UniqueModule&& other) noexcept : module_(other.Release()) {}
  UniqueModule& operator=(UniqueModule&& other) noexcept;
  UniqueModule(const UniqueModule&) = delete;
  UniqueModule& operator=(const UniqueModule&) = delete;

  // The handle, nullptr when none is held. Its load stays owned here.
  HMODULE get() const { return module_; }
  bool valid() const { return module_ != nullptr; }

  // Gives the load up without freeing it; the owner then holds none.
  HMODULE Release();

  // Frees the load held (if any), the last error left as it was, and takes
  // `module` over.
  void Reset(HMODULE module = nullptr);

  // Frees the load held and reports FreeLibrary's answer (true when none
  // was held). The owner holds none afterwards either way: a failed
  // FreeLibrary has ended this load too, so it is never freed twice.
  bool Free();

 private:
  HMODULE module_ = nullptr;
};

}  // namespace plat
