#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/TempDir.h"

namespace plat {
namespace {

using testing_gw::ScopedEnv;
using testing_gw::TempDir;

std::vector<uint8_t> Bytes(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Every test gets an empty store in a folder that does not exist yet.
class RegistryTest : public ::testing::Test {
 protected:
  std::string Root() const { return tmp_.File("registry"); }

  HKEY Create(HKEY hive, std::string_view path, uint32_t access = KEY_ALL_ACCESS) {
    HKEY key = HKEY_NULL;
    EXPECT_EQ(RegCreateKeyEx(hive, path, access, &key), ERROR_SUCCESS);
    return key;
  }

  std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    std::string name;
    while (RegEnumKeyEx(key, static_cast<uint32_t>(names.size()), &name) ==
           ERROR_SUCCESS) {
      names.push_back(name);
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    return names;
  }

  TempDir tmp_;
  ScopedEnv env_{"GW_REGISTRY_ROOT", Root()};
};

TEST_F(RegistryTest, TypedValuesRoundTripWithCaseInsensitiveNames) {
  uint32_t disposition = 0;
  HKEY w = HKEY_NULL;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "\\Software\\Tollundia\\Gw",
                           KEY_ALL_ACCESS, &w, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const std::vector<uint8_t> blob = {0, 1, 0, 0xff, 0, 0, 0xf0, 0x3f};
  ASSERT_EQ(RegSetString(w, "Location", "C:\\asa\\"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(w, "Path", "%ROOT%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDword(w, "LoggingLevel", 0xfffffffe), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(w, "LastRun", REG_BINARY, blob.data(), 8), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(w, "", "default"), ERROR_SUCCESS);
  // Writing under another case replaces the value but keeps the first name.
  ASSERT_EQ(RegSetDword(w, "LOGGINGLEVEL", 7), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(w), ERROR_SUCCESS);

  HKEY key = HKEY_NULL;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\TOLLUNDIA\\gw",
                           KEY_READ, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\\\tollundia\\GW\\",
                         KEY_READ, &key),
            ERROR_SUCCESS);

  std::string text;
  EXPECT_EQ(RegQueryString(key, "location", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "C:\\asa\\");
  EXPECT_EQ(RegQueryString(key, "PATH", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "%ROOT%\\x");  // not expanded
  EXPECT_EQ(RegQueryString(key, "", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "default");
  uint32_t dword = 0;
  EXPECT_EQ(RegQueryDword(key, "logginglevel", &dword), ERROR_SUCCESS);
  EXPECT_EQ(dword, 7u);

  uint32_t type = 0;
  uint8_t buf[16];
  uint32_t size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(key, "lastrun", &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + size), blob);
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(key, "Location", &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);  // with its NUL
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(key, "LoggingLevel", &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + size),
            (std::vector<uint8_t>{7, 0, 0, 0}));

  // The typed readers refuse other types.
  EXPECT_EQ(RegQueryDword(key, "Location", &dword), ERROR_INVALID_DATA);
  EXPECT_EQ(RegQueryString(key, "LastRun", &text), ERROR_INVALID_DATA);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"", "LastRun", "Location",
                                              "LoggingLevel", "Path"}));
  EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE), (std::vector<std::string>{"Software"}));
  RegCloseKey(key);
}

TEST_F(RegistryTest, ReadOnlyHandleRefusesWrites) {
  HKEY w = Create(HKEY_LOCAL_MACHINE, "Software\\Merrow\\koruclient.dll");
  ASSERT_EQ(RegSetDword(w, "LoggingLevel", 1), ERROR_SUCCESS);
  RegCloseKey(w);

  HKEY r = HKEY_NULL;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Merrow\\koruclient.dll",
                         KEY_READ, &r),
            ERROR_SUCCESS);
  HKEY sub = HKEY_NULL;
  SetLastError(0);
  EXPECT_EQ(RegSetDword(r, "LoggingLevel", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetDword(r, "Other", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(r, "LoggingLevel"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyEx(r, "Sub", KEY_ALL_ACCESS, &sub), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sub, HKEY_NULL);
  EXPECT_EQ(RegDeleteTree(r, ""), ERROR_ACCESS_DENIED);

  uint32_t level = 0;
  EXPECT_EQ(RegQueryDword(r, "LoggingLevel", &level), ERROR_SUCCESS);
  EXPECT_EQ(level, 1u);
  EXPECT_EQ(RegQueryDword(r, "Other", &level), ERROR_FILE_NOT_FOUND);
  RegCloseKey(r);

  // A handle with only writing rights cannot read.
  w = Create(HKEY_LOCAL_MACHINE, "Software\\Merrow\\koruclient.dll", KEY_WRITE);
  EXPECT_EQ(RegQueryDword(w, "LoggingLevel", &level), ERROR_ACCESS_DENIED);
  RegCloseKey(w);
}

TEST_F(RegistryTest, MissingStoreKeysAndValuesAreNotFound) {
  // Nothing is created by reads or by opens, whatever their access.
  HKEY key = HKEY_NULL;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, &key),
            ERROR_FILE_NOT_FOUND);
  std::string text;
  EXPECT_EQ(RegQueryString(HKEY_LOCAL_MACHINE, "x", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software"), ERROR_FILE_NOT_FOUND);
  struct stat st;
  EXPECT_NE(stat(Root().c_str(), &st), 0);

  HKEY w = Create(HKEY_CURRENT_USER, "Software");
  EXPECT_NE(stat((Root() + "/HKLM.db").c_str(), &st), 0);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Missing", KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, HKEY_NULL);
  EXPECT_EQ(RegQueryString(w, "Missing", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(w, "Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(w, "Missing"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegCloseKey(w), ERROR_SUCCESS);

  // Closed and made-up handles.
  EXPECT_EQ(RegCloseKey(w), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryString(w, "x", &text), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetDword(HKEY{12345}, "x", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, SmallBufferGetsMoreDataAndTheNeededSize) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "K");
  const std::vector<uint8_t> data = Bytes("0123456789");
  ASSERT_EQ(RegSetValueEx(key, "V", REG_BINARY, data.data(), 10), ERROR_SUCCESS);

  uint32_t type = 0;
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "v", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, REG_BINARY);

  uint8_t buf[10] = {};
  size = 9;
  type = 0;
  EXPECT_EQ(RegQueryValueEx(key, "v", &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, REG_BINARY);

  size = 10;
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), data);
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, buf, nullptr),
            ERROR_INVALID_PARAMETER);

  // An empty value is a value, not a missing one.
  ASSERT_EQ(RegSetValueEx(key, "Empty", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  size = 10;
  EXPECT_EQ(RegQueryValueEx(key, "EMPTY", &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationIsByIndexAndEndsWithNoMoreItems) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software");
  for (const char* name : {"beta", "Alpha", "GAMMA"}) {
    HKEY sub = Create(key, name);
    RegCloseKey(sub);
  }
  HKEY deep = Create(key, "Alpha\\Inner");  // not a direct subkey
  RegCloseKey(deep);
  EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));

  ASSERT_EQ(RegSetDword(key, "Two", 2), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(key, "one", "1"), ERROR_SUCCESS);
  std::string name;
  uint32_t type = 0;
  EXPECT_EQ(RegEnumValue(key, 0, &name, &type), ERROR_SUCCESS);
  EXPECT_EQ(name, "one");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(RegEnumValue(key, 1, &name, &type), ERROR_SUCCESS);
  EXPECT_EQ(name, "Two");
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(RegEnumValue(key, 2, &name, &type), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeTakesAll) {
  HKEY root = Create(HKEY_CLASSES_ROOT, "CLSID\\{2B2D8361}");
  HKEY server = Create(root, "InprocServer32");
  ASSERT_EQ(RegSetString(server, "", "libkoruclient.so"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(server, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
  RegCloseKey(server);

  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{2B2D8361}"),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, ""), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKey(root, "inprocserver32"), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(root), std::vector<std::string>{});

  // Another handle to a deleted key fails; a new key of the same name is a
  // different key.
  server = Create(root, "InprocServer32");
  HKEY clsid = Create(HKEY_CLASSES_ROOT, "CLSID");
  EXPECT_EQ(RegDeleteTree(clsid, "{2b2d8361}"), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(clsid), std::vector<std::string>{});
  std::string text;
  EXPECT_EQ(RegQueryString(root, "", &text), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetDword(server, "x", 1), ERROR_KEY_DELETED);
  HKEY again = Create(HKEY_CLASSES_ROOT, "CLSID\\{2B2D8361}");
  EXPECT_EQ(RegSetDword(root, "x", 1), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
  RegCloseKey(server);

  // An empty path empties the key but keeps it.
  ASSERT_EQ(RegSetDword(again, "v", 1), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDword(clsid, "v", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(clsid, ""), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(clsid), std::vector<std::string>{});
  EXPECT_EQ(RegEnumValue(clsid, 0, &text), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegSetDword(clsid, "still", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(clsid, "missing"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  RegCloseKey(clsid);
}

TEST_F(RegistryTest, HivesAreSeparateStores) {
  HKEY lm = Create(HKEY_LOCAL_MACHINE, "Software\\Sybase");
  ASSERT_EQ(RegSetString(lm, "Location", "lm"), ERROR_SUCCESS);
  HKEY key = HKEY_NULL;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Sybase", KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  HKEY cu = Create(HKEY_CURRENT_USER, "Software\\Sybase");
  ASSERT_EQ(RegSetString(cu, "Location", "cu"), ERROR_SUCCESS);
  std::string text;
  EXPECT_EQ(RegQueryString(lm, "Location", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "lm");
  RegCloseKey(lm);
  RegCloseKey(cu);
  EXPECT_EQ(RegistryHivePath(HKEY_LOCAL_MACHINE), Root() + "/HKLM.db");
  EXPECT_EQ(RegistryHivePath(HKEY_CLASSES_ROOT), Root() + "/HKCR.db");
  EXPECT_EQ(RegistryHivePath(HKEY{5}), "");
}

TEST_F(RegistryTest, HandlesOnSeparateConnectionsSeeEachOthersWrites) {
  HKEY writer = Create(HKEY_LOCAL_MACHINE, "Software\\Gw");
  HKEY reader = HKEY_NULL;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\GW", KEY_READ, &reader),
            ERROR_SUCCESS);
  uint32_t v = 0;
  EXPECT_EQ(RegQueryDword(reader, "Interval", &v), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegSetDword(writer, "Interval", 60), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryDword(reader, "interval", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 60u);
  ASSERT_EQ(RegDeleteValue(writer, "INTERVAL"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryDword(reader, "Interval", &v), ERROR_FILE_NOT_FOUND);
  RegCloseKey(writer);
  RegCloseKey(reader);
}

TEST_F(RegistryTest, ConcurrentWritersAllSucceed) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 25;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kWrites; ++i) {
        // A fresh key handle each time: create, write, close, as programs do.
        HKEY key = HKEY_NULL;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Shared",
                           KEY_ALL_ACCESS, &key) != ERROR_SUCCESS ||
            RegSetDword(key, "t" + std::to_string(t) + "_" + std::to_string(i),
                        i) != ERROR_SUCCESS) {
          ++failures[t];
        }
        RegCloseKey(key);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Shared", KEY_READ);
  std::string name;
  EXPECT_EQ(RegEnumValue(key, kThreads * kWrites - 1, &name), ERROR_SUCCESS);
  EXPECT_EQ(RegEnumValue(key, kThreads * kWrites, &name), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, HiveFilesArePrivate) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software"));
  RegCloseKey(Create(HKEY_CLASSES_ROOT, "CLSID"));
  struct stat st;
  ASSERT_EQ(stat(Root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((Root() + "/HKLM.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((Root() + "/HKCR.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, UnusableRootOrHiveFileGivesAClearError) {
  // Tests run as root, where permission bits stop nothing: use a root that
  // is a file, or lies under one.
  testing_gw::WriteFile(tmp_.File("plain"), "x");
  for (const std::string& root : {tmp_.File("plain"), tmp_.File("plain/sub")}) {
    SCOPED_TRACE(root);
    ScopedEnv env("GW_REGISTRY_ROOT", root);
    HKEY key = HKEY_NULL;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, &key),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &key),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetDword(HKEY_CURRENT_USER, "x", 1), ERROR_ACCESS_DENIED);
  }

  // A hive file that is not a registry database.
  ASSERT_EQ(mkdir(Root().c_str(), 0700), 0);
  testing_gw::WriteFile(Root() + "/HKLM.db", std::string(4096, 'z'));
  HKEY key = HKEY_NULL;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &key),
            ERROR_BADDB);
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, &key),
            ERROR_BADDB);
}

TEST_F(RegistryTest, RootFollowsTheEnvironment) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software");
  ASSERT_EQ(RegSetDword(key, "Where", 1), ERROR_SUCCESS);
  RegCloseKey(key);
  {
    TempDir other;
    ScopedEnv env("GW_REGISTRY_ROOT", other.path());
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Other"));
    struct stat st;
    EXPECT_EQ(stat(other.File("HKLM.db").c_str(), &st), 0);
  }
  uint32_t v = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryDword(key, "Where", &v), ERROR_SUCCESS);
  RegCloseKey(key);
}

// regtool, run as the operator would. Its output is read through a pipe.
class RegtoolTest : public RegistryTest {
 protected:
  void SetUp() override {
    tool_ = std::string(GW_BIN_DIR) + "/regtool";
    struct stat st;
    if (stat(tool_.c_str(), &st) != 0) GTEST_SKIP() << "regtool not built";
  }

  // Runs regtool with `args`; returns its exit code, stdout+stderr in *out.
  int Run(const std::string& args, std::string* out) {
    std::string cmd = tool_ + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    out->clear();
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string tool_;
};

TEST_F(RegtoolTest, SetGetListDelete) {
  std::string out;
  EXPECT_EQ(Run("set HKLM 'Software\\Foo' Name sz 'a b'", &out), 0) << out;
  EXPECT_EQ(Run("set hklm 'Software\\Foo' Count dword 0x10", &out), 0) << out;
  EXPECT_EQ(Run("set HKLM 'Software\\Foo' Blob binary '00 ff 10'", &out), 0) << out;
  EXPECT_EQ(Run("set HKLM 'Software\\Foo\\Sub' X dword 1", &out), 0) << out;

  HKEY key = HKEY_NULL;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\foo", KEY_READ, &key),
            ERROR_SUCCESS);
  uint32_t v = 0;
  EXPECT_EQ(RegQueryDword(key, "count", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 16u);
  RegCloseKey(key);

  EXPECT_EQ(Run("get HKLM 'Software\\Foo' name", &out), 0);
  EXPECT_EQ(out, "a b\n");
  EXPECT_EQ(Run("list HKLM 'Software\\Foo'", &out), 0);
  EXPECT_EQ(out,
            "Sub\\\n"
            "Blob\tREG_BINARY\t00 ff 10\n"
            "Count\tREG_DWORD\t16\n"
            "Name\tREG_SZ\ta b\n");

  EXPECT_EQ(Run("delete HKLM 'Software\\Foo' Name", &out), 0) << out;
  EXPECT_EQ(Run("get HKLM 'Software\\Foo' Name", &out), 1);
  EXPECT_EQ(out, "regtool: The system cannot find the file specified. (2)\n");
  EXPECT_EQ(Run("delete HKLM 'Software\\Foo'", &out), 0) << out;
  EXPECT_EQ(Run("list HKLM 'Software\\Foo'", &out), 1);

  EXPECT_EQ(Run("set HKLM K V dword -1", &out), 2);
  EXPECT_EQ(Run("set HKLM K V binary abc", &out), 2);
  EXPECT_EQ(Run("get HKXX K V", &out), 2);
  EXPECT_EQ(Run("delete HKLM '\\'", &out), 2);
}

}  // namespace
}  // namespace plat
