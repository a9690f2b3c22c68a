// Loading libraries. The library built for these tests is copied into
// temporary folders, so each test decides where it can be found.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/process_args.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_gw::TempDir;

constexpr char kFile[] = "libgwtestlib.so";
const std::string kPlain = std::string(PLATFORM_TEST_LIBRARY_DIR) + "/" + kFile;
const std::string kUnresolved = std::string(PLATFORM_UNRESOLVED_LIBRARY_DIR) + "/" + kFile;

class LibraryTest : public ::testing::Test {
 protected:
  void TearDown() override { plat::SetProgramPath(""); }

  // Copies the built library into `folder`; the copy's path.
  std::string Place(const std::string& folder, const std::string& built = kPlain) {
    fs::create_directories(folder);
    std::string target = folder + "/" + kFile;
    fs::copy_file(built, target);
    return target;
  }

  // The library's call counter: 1 on the first call after it was loaded.
  static int Calls(plat::HMODULE module) {
    int (*calls)() = nullptr;
    EXPECT_TRUE(plat::GetProcAddressAs(module, "gw_test_calls", &calls))
        << plat::LibraryErrorMessage();
    return calls != nullptr ? calls() : -1;
  }

  TempDir tmp_;
};

TEST_F(LibraryTest, LoadsAreCountedAndTheLastFreeUnloads) {
  const std::string path = Place(tmp_.File("lib"));
  plat::HMODULE first = plat::LoadLibrary(path);
  ASSERT_NE(first, nullptr) << plat::LibraryErrorMessage();
  // Another name of the same file, with "\" read as "/".
  plat::HMODULE second = plat::LoadLibrary(tmp_.File("lib") + "\\" + kFile);
  EXPECT_EQ(second, first);
  EXPECT_EQ(Calls(first), 1);
  EXPECT_TRUE(plat::FreeLibrary(first));
  EXPECT_EQ(Calls(second), 2);  // one load is left
  plat::SetLastError(1234);
  EXPECT_TRUE(plat::FreeLibrary(second));
  EXPECT_EQ(plat::GetLastError(), 1234u);  // a success leaves it alone

  EXPECT_FALSE(plat::FreeLibrary(second));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
  plat::HMODULE again = plat::LoadLibrary(path);
  EXPECT_EQ(Calls(again), 1);  // unloaded in between: its state starts afresh
  EXPECT_TRUE(plat::FreeLibrary(again));
}

// Each owned load is freed exactly once, however the owner goes, and the
// library unloads with the last one.
TEST_F(LibraryTest, UniqueModuleFreesItsLoadOnce) {
  const std::string path = Place(tmp_.File("lib"));
  plat::HMODULE handle = nullptr;
  {
    plat::UniqueModule first(plat::LoadLibrary(path));
    ASSERT_TRUE(first.valid()) << plat::LibraryErrorMessage();
    handle = first.get();
    plat::UniqueModule second(plat::LoadLibrary(path));
    EXPECT_EQ(Calls(handle), 1);
    plat::UniqueModule moved(std::move(second));
    EXPECT_FALSE(second.valid());
    plat::UniqueModule& same = moved;  // (a plain self-move is a compiler warning)
    moved = std::move(same);  // moving onto itself keeps it
    plat::SetLastError(1234);
    moved.Reset();
    EXPECT_EQ(plat::GetLastError(), 1234u);  // kept for a failure path
    EXPECT_EQ(Calls(handle), 2);  // the first load is still held
    EXPECT_TRUE(moved.Free());  // holding none
  }
  EXPECT_FALSE(plat::FreeLibrary(handle)) << "freed by its owner already";

  plat::UniqueModule again(plat::LoadLibrary(path));
  EXPECT_EQ(Calls(again.get()), 1);  // unloaded in between
  EXPECT_TRUE(again.Free());
  EXPECT_FALSE(again.valid());
  int stack_object = 0;
  plat::UniqueModule stray(reinterpret_cast<plat::HMODULE>(&stack_object));
  EXPECT_FALSE(stray.Free());
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
  EXPECT_FALSE(stray.valid()) << "a failed free ends the load too";
}

TEST_F(LibraryTest, BareNameIsTriedBesideTheProgramFirst) {
  plat::SetProgramPath(tmp_.File("prog/program"));
  EXPECT_EQ(plat::LoadLibrary(kFile), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_MOD_NOT_FOUND);
  // The message names the program's folder, then the system's search.
  const std::string message = plat::LibraryErrorMessage();
  EXPECT_EQ(message.find(tmp_.File("prog/") + kFile), 0u) << message;
  EXPECT_NE(message.find(std::string("; ") + kFile), std::string::npos) << message;

  const std::string beside = Place(tmp_.File("prog"));
  const std::string elsewhere = Place(tmp_.File("elsewhere"));
  plat::HMODULE by_name = plat::LoadLibrary(kFile);
  ASSERT_NE(by_name, nullptr) << plat::LibraryErrorMessage();
  plat::HMODULE by_path = plat::LoadLibrary(beside);
  plat::HMODULE copy = plat::LoadLibrary(elsewhere);
  EXPECT_EQ(by_path, by_name);
  EXPECT_NE(copy, by_name);  // a copy is another library, with its own state
  EXPECT_EQ(Calls(by_name), 1);
  EXPECT_EQ(Calls(copy), 1);
  for (plat::HMODULE module : {by_name, by_path, copy}) EXPECT_TRUE(plat::FreeLibrary(module));
}

TEST_F(LibraryTest, FailuresSetTheLastErrorAndKeepTheLoadersWords) {
  const std::string missing = tmp_.File("missing/") + kFile;
  const std::string not_a_library = tmp_.File("text.so");
  testing_gw::WriteFile(not_a_library, "not a library\n");
  const std::string unresolved = Place(tmp_.File("unresolved"), kUnresolved);
  plat::HMODULE loaded = plat::LoadLibrary(Place(tmp_.File("lib")));
  ASSERT_NE(loaded, nullptr) << plat::LibraryErrorMessage();
  int stack_object = 0;
  plat::HMODULE stray = reinterpret_cast<plat::HMODULE>(&stack_object);

  struct Case {
    const char* what;
    std::function<bool()> call;  // true when it succeeded
    uint32_t error;
    std::string in_message;  // "" for an empty message
  };
  const Case cases[] = {
      {"missing file", [&] { return plat::LoadLibrary(missing) != nullptr; },
       plat::ERROR_MOD_NOT_FOUND, missing},
      {"not a library", [&] { return plat::LoadLibrary(not_a_library) != nullptr; },
       plat::ERROR_MOD_NOT_FOUND, not_a_library},
      {"unresolved symbol", [&] { return plat::LoadLibrary(unresolved) != nullptr; },
       plat::ERROR_MOD_NOT_FOUND, "gw_test_symbol_nobody_defines"},
      {"empty name", [] { return plat::LoadLibrary("") != nullptr; },
       plat::ERROR_INVALID_PARAMETER, ""},
      {"name with a NUL",
       [&] { return plat::LoadLibrary(std::string(missing) + '\0' + "x") != nullptr; },
       plat::ERROR_INVALID_PARAMETER, ""},
      {"missing entry",
       [&] { return plat::GetProcAddress(loaded, "gw_no_such_entry") != nullptr; },
       plat::ERROR_PROC_NOT_FOUND, "gw_no_such_entry"},
      {"entry of a stray handle",
       [&] { return plat::GetProcAddress(stray, "gw_test_calls") != nullptr; },
       plat::ERROR_INVALID_HANDLE, ""},
      {"free of a null handle", [] { return plat::FreeLibrary(nullptr); },
       plat::ERROR_INVALID_HANDLE, ""},
      {"free of a stray handle", [&] { return plat::FreeLibrary(stray); },
       plat::ERROR_INVALID_HANDLE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::SetLastError(plat::ERROR_SUCCESS);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(plat::GetLastError(), c.error);
    const std::string message = plat::LibraryErrorMessage();
    if (c.in_message.empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(c.in_message), std::string::npos) << message;
    }
  }
  EXPECT_TRUE(plat::FreeLibrary(loaded));
}

}  // namespace
