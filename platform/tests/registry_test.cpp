/*
 * Tests of a registry-style store of keys and typed values, kept as one database file per hive
 * under the folder named by GW_REGISTRY_ROOT. The fixture points that variable at a fresh folder,
 * so a test starts with no store and sees only what it writes itself. Most tests create keys,
 * write through one handle and read back through another, checking both the returned code and the
 * last error, which calls share and later calls may overwrite. The later tests run the regtool
 * program against the same folder and compare its exit code and exact output with what the API
 * stored. Handles are closed by hand, except where the owning wrapper is itself under test.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_hkey.h"
#include "testing/Process.h"
#include "testing/TempDir.h"
#include "testing/ToolUsage.h"

namespace plat {
namespace {

using testing_gw::ScopedEnv;
using testing_gw::TempDir;

// Copies the characters alone with no terminating NUL, so "0123456789" becomes exactly 10 bytes.
std::vector<uint8_t> Bytes(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Every test gets an empty store in a folder that does not exist yet.
class RegistryTest : public ::testing::Test {
 protected:
  // Only builds the path. The temporary folder exists but "registry" inside it does not, which
  // lets tests prove with stat that a call created nothing.
  std::string Root() const { return tmp_.File("registry"); }

  // The caller owns the returned handle and must close it. A failure here is recorded without
  // ending the test, so the calls that follow still run, with whatever handle came back. A key
  // that exists already is opened, so this also serves to get a second handle.
  HKEY Create(HKEY hive, std::string_view path, uint32_t access = KEY_ALL_ACCESS) {
    HKEY key = HKEY_NULL;
    EXPECT_EQ(RegCreateKeyEx(hive, path, access, &key), ERROR_SUCCESS);
    return key;
  }

  // The count of names found so far doubles as the next index: 0, then 1, and so on until the call
  // fails.
  std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    std::string name;
    while (RegEnumKeyEx(key, static_cast<uint32_t>(names.size()), &name) ==
           ERROR_SUCCESS) {
      names.push_back(name);
    }
    // The loop stops on any failure, so this tells a true end of the list from an error that would
    // otherwise look like a short list.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    return names;
  }

  // Must stay declared before env_: members are built in this order, and the initializer of env_
  // calls Root(), which reads tmp_.
  TempDir tmp_;
  ScopedEnv env_{"GW_REGISTRY_ROOT", Root()};
};

// A handle that has been closed is unknown to the store afterwards.
bool IsOpen(HKEY key) {
  // The value need not exist. Not found, or a refusal for lack of rights, still proves that the
  // handle is known; only ERROR_INVALID_HANDLE means closed.
  uint32_t size = 0;
  return RegQueryValueEx(key, "missing", nullptr, nullptr, &size) != ERROR_INVALID_HANDLE;
}

// Follows one handle through move construction, move assignment and scope exit, then through Put,
// Release and Reset. The raw copy in `opened` outlives the owners, so the test can ask the store
// itself whether the key was closed.
TEST_F(RegistryTest, AnOwnerClosesItsKeyOnceWhateverWayItGoes) {
  HKEY opened = HKEY_NULL;
  {
    UniqueHkey first;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Owned", KEY_ALL_ACCESS, first.Put()), ERROR_SUCCESS);
    opened = first.get();
    UniqueHkey second(std::move(first));
    // The source of a move must be empty, or both owners would close the same handle when the
    // block ends.
    EXPECT_FALSE(first.valid());
    UniqueHkey third;
    third = std::move(second);
    UniqueHkey& same = third;  // (a plain self-move is a compiler warning)
    third = std::move(same);  // moving onto itself keeps it
    EXPECT_EQ(third.get(), opened);
    EXPECT_TRUE(IsOpen(opened));
  }
  // Leaving the block destroyed all three owners, but only `third` still held the key.
  EXPECT_FALSE(IsOpen(opened));

  // Put closes what was held before it hands out the place; a failed open
  // leaves the owner empty.
  UniqueHkey key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Owned", KEY_READ, key.Put()), ERROR_SUCCESS);
  // Kept as a plain copy because the next Put discards the owner's handle, and IsOpen needs the
  // old number afterwards.
  const HKEY before = key.get();
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Missing", KEY_READ, key.Put()), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(IsOpen(before));
  EXPECT_FALSE(key.valid());

  // Release hands the key over; Reset leaves the last error for the report.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Owned", KEY_READ, key.Put()), ERROR_SUCCESS);
  const HKEY released = key.Release();
  EXPECT_TRUE(IsOpen(released));
  // Takes the released handle back, so that the argument-less Reset below has something to close.
  key.Reset(released);
  // Planted before the close: if closing changed the last error, a caller that cleans up before
  // reporting would report the wrong failure.
  SetLastError(ERROR_ACCESS_DENIED);
  key.Reset();
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(IsOpen(released));
  UniqueHkey hive(HKEY_LOCAL_MACHINE);  // closing a hive does nothing
}

// Writes one value of each kind through one handle, closes it, then reads everything back through
// a new handle with differently cased names. Nothing here can pass merely because the writing
// handle remembered it.
TEST_F(RegistryTest, TypedValuesRoundTripWithCaseInsensitiveNames) {
  uint32_t disposition = 0;
  HKEY w = HKEY_NULL;
  // The leading separator is ignored, as are the doubled and trailing ones in the open further
  // down; all three spellings reach the same key.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "\\Software\\Tollundia\\Gw",
                           KEY_ALL_ACCESS, &w, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // Holds zeros at the start and in the middle as well as 0xff, so treating it as text or stopping
  // at a NUL would shorten or change it.
  const std::vector<uint8_t> blob = {0, 1, 0, 0xff, 0, 0, 0xf0, 0x3f};
  ASSERT_EQ(RegSetString(w, "Location", "C:\\asa\\"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(w, "Path", "%ROOT%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDword(w, "LoggingLevel", 0xfffffffe), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(w, "LastRun", REG_BINARY, blob.data(), 8), ERROR_SUCCESS);
  // The empty name is the key's default value, an ordinary entry that is also listed by
  // enumeration.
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
  // The size goes in as the room in the buffer and comes out as the stored length. It has to be
  // set again before each call: after the 8-byte blob it would otherwise claim room for only 8
  // bytes.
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
  // A DWORD is stored as four bytes with the lowest first, so 7 reads as 7, 0, 0, 0.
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
  // Names come back sorted, with the empty one first, and not in the order written. LoggingLevel
  // keeps its first spelling although the last write called it LOGGINGLEVEL.
  EXPECT_EQ(names, (std::vector<std::string>{"", "LastRun", "Location",
                                              "LoggingLevel", "Path"}));
  // One entry in the first spelling: creating the path again in another case added no second key.
  EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE), (std::vector<std::string>{"Software"}));
  RegCloseKey(key);
}

// Tries each kind of change through a KEY_READ handle, then reads back to show that the refusals
// left the store as it was.
TEST_F(RegistryTest, ReadOnlyHandleRefusesWrites) {
  HKEY w = Create(HKEY_LOCAL_MACHINE, "Software\\Merrow\\koruclient.dll");
  ASSERT_EQ(RegSetDword(w, "LoggingLevel", 1), ERROR_SUCCESS);
  RegCloseKey(w);

  HKEY r = HKEY_NULL;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Merrow\\koruclient.dll",
                         KEY_READ, &r),
            ERROR_SUCCESS);
  HKEY sub = HKEY_NULL;
  // Clears the last error so that the check after the write shows a code set by that write and not
  // one left from earlier.
  SetLastError(0);
  EXPECT_EQ(RegSetDword(r, "LoggingLevel", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetDword(r, "Other", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(r, "LoggingLevel"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyEx(r, "Sub", KEY_ALL_ACCESS, &sub), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sub, HKEY_NULL);
  EXPECT_EQ(RegDeleteTree(r, ""), ERROR_ACCESS_DENIED);

  uint32_t level = 0;
  // Still 1, so the refused write of 2 did not reach the store. The missing "Other" shows the same
  // for a value that did not exist before.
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
  // Full access does not turn an open into a create; only RegCreateKeyEx makes keys.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, &key),
            ERROR_FILE_NOT_FOUND);
  std::string text;
  EXPECT_EQ(RegQueryString(HKEY_LOCAL_MACHINE, "x", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software"), ERROR_FILE_NOT_FOUND);
  struct stat st;
  // After all these failed calls even the root folder is absent, so neither reads, opens nor a
  // delete create the store on the way.
  EXPECT_NE(stat(Root().c_str(), &st), 0);

  HKEY w = Create(HKEY_CURRENT_USER, "Software");
  // The first create makes the root folder and the file of its own hive only.
  EXPECT_NE(stat((Root() + "/HKLM.db").c_str(), &st), 0);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Missing", KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // A failed open leaves HKEY_NULL in the output, so a caller cannot mistake an old handle for a
  // new one.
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
  // With no buffer the call is a question about size: it succeeds, and size goes from 0 to 10.
  EXPECT_EQ(RegQueryValueEx(key, "v", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, REG_BINARY);

  uint8_t buf[10] = {};
  // One byte too few for the 10 stored. The type is cleared as well, to show that a failing call
  // still reports both type and needed size, enough for the caller to retry.
  size = 9;
  type = 0;
  EXPECT_EQ(RegQueryValueEx(key, "v", &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, REG_BINARY);

  size = 10;
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), data);
  // A buffer without a size is refused, since the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, buf, nullptr),
            ERROR_INVALID_PARAMETER);

  // An empty value is a value, not a missing one.
  ASSERT_EQ(RegSetValueEx(key, "Empty", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  // Set to a nonzero size so that the 0 checked below must come from the call.
  size = 10;
  EXPECT_EQ(RegQueryValueEx(key, "EMPTY", &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationIsByIndexAndEndsWithNoMoreItems) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software");
  // Created out of order and in mixed case on purpose. Plain byte order would give Alpha, GAMMA,
  // beta; the expected Alpha, beta, GAMMA comes only from comparing without case.
  for (const char* name : {"beta", "Alpha", "GAMMA"}) {
    HKEY sub = Create(key, name);
    RegCloseKey(sub);
  }
  HKEY deep = Create(key, "Alpha\\Inner");  // not a direct subkey
  RegCloseKey(deep);
  EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));

  // Written first yet expected at index 1: without case "one" sorts before "Two", while byte order
  // would put the capital T first.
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

// Covers the two ways to delete and what becomes of handles still open on the deleted keys. `root`
// and `server` are kept open across the deletion for that purpose.
TEST_F(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeTakesAll) {
  HKEY root = Create(HKEY_CLASSES_ROOT, "CLSID\\{2B2D8361}");
  HKEY server = Create(root, "InprocServer32");
  ASSERT_EQ(RegSetString(server, "", "libkoruclient.so"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(server, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
  RegCloseKey(server);

  // Refused because InprocServer32 still lies below. Once that subkey is gone, the key would be a
  // leaf and could be deleted this way.
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{2B2D8361}"),
            ERROR_ACCESS_DENIED);
  // An empty path names the hive itself, which cannot be deleted.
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
  // ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE: the handle is still known to the store, only
  // its key is gone, so it must still be closed, as is done below.
  EXPECT_EQ(RegQueryString(root, "", &text), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetDword(server, "x", 1), ERROR_KEY_DELETED);
  // Has the same path as the key behind `root`, yet the next write through `root` fails. A handle
  // is tied to the key it opened, not to the name.
  HKEY again = Create(HKEY_CLASSES_ROOT, "CLSID\\{2B2D8361}");
  EXPECT_EQ(RegSetDword(root, "x", 1), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
  RegCloseKey(server);

  // An empty path empties the key but keeps it.
  ASSERT_EQ(RegSetDword(again, "v", 1), ERROR_SUCCESS);
  // Together with the subkey behind `again`, this gives clsid both a value and a subkey to lose.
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
  // A handle that is not one of the hives has no file, which shows as an empty path.
  EXPECT_EQ(RegistryHivePath(HKEY{5}), "");
}

// Reads before and after each write through a handle that stays open, so a reader that remembered
// an earlier miss or an old value would fail here.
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

// Several threads create, write and close at once on one hive file. A writer that finds the file
// busy has to wait and succeed, since any error counts as a failure.
TEST_F(RegistryTest, ConcurrentWritersAllSucceed) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 25;
  std::vector<std::thread> threads;
  // One slot per thread, sized before the threads start, so the counters need no lock. They are
  // read only after the joins.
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
  // Each thread uses its own names, such as t0_0 or t3_24, so 4 times 25 gives 100 separate
  // values. Index 99 must exist and index 100 must not, which shows that no write was lost.
  EXPECT_EQ(RegEnumValue(key, kThreads * kWrites - 1, &name), ERROR_SUCCESS);
  EXPECT_EQ(RegEnumValue(key, kThreads * kWrites, &name), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

// The folder is for its owner alone, and so are the hive files. The mask 0777 drops the file-type
// bits that stat returns in the same field.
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

// Writes a hive file of several pages and cuts it to its first `keep` bytes.
void TruncatedHive(HKEY hive, size_t keep) {
  // 40 values of 300 characters are at least 12000 bytes, well beyond the 5000 that callers keep.
  // A failed ASSERT in here leaves only this function; the calling test goes on.
  for (int i = 0; i < 40; ++i) {
    HKEY key = HKEY_NULL;
    ASSERT_EQ(RegCreateKeyEx(hive, "Software\\K" + std::to_string(i), KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key, "V", std::string(300, 'v')), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  const std::string file = RegistryHivePath(hive);
  // Guards the premise: if the file were no longer than `keep`, the cut would remove nothing and
  // the callers would be testing a healthy store.
  ASSERT_GT(testing_gw::ReadFile(file).size(), keep);
  testing_gw::WriteFile(file, testing_gw::ReadFile(file).substr(0, keep));
}

// Tests run as root, where permission bits stop nothing: these roots are a
// file, or lie under one. (RegtoolTest covers folders and files that a
// second user may not write.)
TEST_F(RegistryTest, UnusableStoresGiveClearErrorsNamingTheFileOrFolder) {
  testing_gw::WriteFile(tmp_.File("plain"), "x");
  const std::string hklm = Root() + "/HKLM.db";
  struct Case {
    const char* what;
    // Runs after the loop has set the default root, so a case may either point the variable
    // elsewhere or damage the file below the default.
    std::function<void()> arrange;
    uint32_t read_error, write_error;
    std::string at_fault;  // by both calls
  } cases[] = {
      {"root is a file", [&] { setenv("GW_REGISTRY_ROOT", tmp_.File("plain").c_str(), 1); },
       ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, tmp_.File("plain")},
      {"root below a file", [&] { setenv("GW_REGISTRY_ROOT", tmp_.File("plain/sub").c_str(), 1); },
       ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, tmp_.File("plain/sub")},
      {"garbage hive file",
       [&] {
         // The result is ignored, as the folder may exist already; it is needed because nothing
         // has created the store at this point.
         mkdir(Root().c_str(), 0700);
         testing_gw::WriteFile(hklm, "SQLite format 3 and then nothing of the kind");
       },
       ERROR_BADDB, ERROR_BADDB, hklm},
      {"truncated hive file", [&] { TruncatedHive(HKEY_LOCAL_MACHINE, 5000); }, ERROR_BADDB, ERROR_BADDB, hklm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives for one round, so a root changed by arrange() is put back before the next case starts.
    ScopedEnv env("GW_REGISTRY_ROOT", Root());
    c.arrange();
    HKEY key = HKEY_NULL;
    // K30 is among the keys written by TruncatedHive, so there the failure comes from the damage
    // and not from a name that never existed.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\K30", KEY_READ, &key), c.read_error);
    EXPECT_EQ(GetLastError(), c.read_error);
    // Must be read before the next registry call, because each call replaces the recorded path.
    EXPECT_EQ(RegistryErrorPath(), c.at_fault);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, &key), c.write_error);
    EXPECT_EQ(RegistryErrorPath(), c.at_fault);
    EXPECT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, "x", 1), c.write_error);
    EXPECT_EQ(RegistryErrorPath(), c.at_fault);
    // Clears away the damaged file; otherwise TruncatedHive could not create its keys in the next
    // case. For the first two cases there is nothing to remove, hence no check.
    std::remove(hklm.c_str());
  }

  // Failures about keys and values, and successes, name nothing, even right
  // after a store failure.
  HKEY key = Create(HKEY_CURRENT_USER, "Software");
  testing_gw::WriteFile(hklm, std::string(4096, 'z'));
  std::string text;
  // A missing value, a refused argument and a successful write: three outcomes that have nothing
  // to do with the state of a file.
  const std::function<uint32_t()> then[] = {
      [&] { return RegQueryString(key, "missing", &text); },
      [&] { return RegDeleteKey(key, ""); },
      [&] { return RegSetDword(key, "x", 1); },
  };
  for (const auto& call : then) {
    // Sets the error path anew in each round, so the empty path afterwards must be the work of the
    // one call under test.
    EXPECT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, "x", 1), ERROR_BADDB);
    EXPECT_EQ(RegistryErrorPath(), hklm);
    call();
    EXPECT_EQ(RegistryErrorPath(), "");
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, RootFollowsTheEnvironment) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software");
  ASSERT_EQ(RegSetDword(key, "Where", 1), ERROR_SUCCESS);
  RegCloseKey(key);
  {
    TempDir other;
    // Changes the root after the store has been used, so a root remembered from the first call
    // would show up here as a found key.
    ScopedEnv env("GW_REGISTRY_ROOT", other.path());
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Other"));
    struct stat st;
    EXPECT_EQ(stat(other.File("HKLM.db").c_str(), &st), 0);
  }
  uint32_t v = 0;
  // The first root is in force again, and its data was untouched by the work under the other one.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryDword(key, "Where", &v), ERROR_SUCCESS);
  RegCloseKey(key);
}

// regtool, run as the operator would.
class RegtoolTest : public RegistryTest {
 protected:
  // Runs regtool with `args`, as `user` when given (a setpriv prefix).
  static std::string Tool() { return std::string(GW_BIN_DIR) + "/regtool"; }

  // Builds the command line as prefix, tool, arguments; with no prefix the tool comes first.
  // `user` is taken by value because it grows into that full list. The tool has to find the test's
  // store through GW_REGISTRY_ROOT in its environment.
  testing_gw::ProcessResult Run(std::vector<std::string> args, std::vector<std::string> user = {}) {
    user.push_back(Tool());
    user.insert(user.end(), args.begin(), args.end());
    return testing_gw::RunProcess(user, 20000);
  }

  std::string Hklm() const { return Root() + "/HKLM.db"; }
};

TEST_F(RegtoolTest, SetGetListDelete) {
  // None of the keys exist beforehand, so set must create them. Hive names are accepted in either
  // case, and a dword may be given in hex: 0x10 is read back below as 16.
  for (const std::vector<std::string>& set : std::vector<std::vector<std::string>>{
           {"set", "HKLM", "Software\\Foo", "Name", "sz", "a b"},
           {"set", "hklm", "Software\\Foo", "Count", "dword", "0x10"},
           {"set", "HKLM", "Software\\Foo", "Blob", "binary", "00 ff 10"},
           {"set", "HKLM", "Software\\Foo\\Sub", "X", "dword", "1"}}) {
    const testing_gw::ProcessResult r = Run(set);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  HKEY key = HKEY_NULL;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\foo", KEY_READ, &key), ERROR_SUCCESS);
  uint32_t v = 0;
  EXPECT_EQ(RegQueryDword(key, "count", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 16u);
  RegCloseKey(key);

  EXPECT_EQ(Run({"get", "HKLM", "Software\\Foo", "name"}).out, "a b\n");
  // Subkeys come first, marked by a trailing backslash, then values in name order with tabs
  // between name, type and data. Dwords are printed in decimal whatever form they were entered in.
  EXPECT_EQ(Run({"list", "HKLM", "Software\\Foo"}).out,
            "Sub\\\n"
            "Blob\tREG_BINARY\t00 ff 10\n"
            "Count\tREG_DWORD\t16\n"
            "Name\tREG_SZ\ta b\n");
  EXPECT_EQ(Run({"delete", "HKLM", "Software\\Foo", "Name"}).exit_code, 0);
  EXPECT_EQ(Run({"get", "HKLM", "Software\\Foo", "Name"}).exit_code, 1);
  // Without a value name, delete takes the whole key, here together with its subkey Sub.
  EXPECT_EQ(Run({"delete", "HKLM", "Software\\Foo"}).exit_code, 0);
  EXPECT_EQ(Run({"list", "HKLM", "Software\\Foo"}).exit_code, 1);
}

TEST_F(RegtoolTest, HelpAndUsageErrors) {
  testing_gw::ExpectHelp(Tool());
  // Pairs a faulty command line with the complaint expected before the usage text. Quoted
  // arguments are printed escaped, so an argument holding one backslash shows two. A key made only
  // of separators names no key and is refused by delete, which would otherwise be aimed at the
  // whole hive.
  struct Case {
    std::vector<std::string> args;
    const char* problem;  // first line on stderr, "" when only the usage
  } cases[] = {
      {{}, ""},
      {{"get", "HKLM", "K"}, ""},
      {{"frob", "HKLM", "K"}, ""},
      {{"-x", "get", "HKLM", "K", "V"}, "regtool: unknown option -x\n"},
      {{"get", "HKXX", "K", "V"}, "regtool: unknown hive HKXX\n"},
      {{"set", "HKLM", "K", "V", "dword", "-1"}, "regtool: bad type or value \"dword\" \"-1\"\n"},
      {{"set", "HKLM", "K", "V", "dword", "010x"}, "regtool: bad type or value \"dword\" \"010x\"\n"},
      {{"set", "HKLM", "K", "V", "binary", "abc"}, "regtool: bad type or value \"binary\" \"abc\"\n"},
      {{"set", "HKLM", "K", "V", "text", "abc"}, "regtool: bad type or value \"text\" \"abc\"\n"},
      {{"-e", "set", "HKLM", "K", "V", "sz", "a\\qb"}, "regtool: bad type or value \"sz\" \"a\\\\qb\"\n"},
      {{"-e", "get", "HKLM", "K\\", "V"}, "regtool: bad escape in \"K\\\"\n"},
      {{"delete", "HKLM", "\\"}, "regtool: delete needs a KEY\n"},
  };
  for (const Case& c : cases) {
    // back() may not be called on an empty vector, so the case without arguments gets its own
    // label.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back());
    testing_gw::ExpectUsageError(Tool(), Run(c.args), c.problem);
  }
  struct stat st;
  EXPECT_NE(stat(Root().c_str(), &st), 0);  // nothing was written
}

TEST_F(RegtoolTest, ListedValuesTakeOneLineEachAndReadBack) {
  // The NUL is added as a single character because a string literal would end there when
  // converted. Text after it shows whether a reader stops too early.
  const std::string tricky = std::string("line 1\nline 2\r\n\ttab \\ back\x01\x7f end") + '\0' + " after";
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software");
  // Stored raw with an explicit length: size() counts the NUL inside the text, and the extra 1
  // covers the final terminator.
  ASSERT_EQ(RegSetValueEx(key, "Multi\nLine", REG_SZ, reinterpret_cast<const uint8_t*>(tricky.c_str()),
                          static_cast<uint32_t>(tricky.size() + 1)),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(key, "Path", "C:\\asa\\"), ERROR_SUCCESS);
  RegCloseKey(key);

  const std::string escaped = "line 1\\nline 2\\r\\n\\ttab \\\\ back\\x01\\x7f end\\x00 after";
  testing_gw::ProcessResult r = Run({"list", "HKLM", "Software"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Names are escaped just like data. Backslashes are doubled even in a plain path, or a reader
  // could not tell C:\asa from an escape.
  EXPECT_EQ(r.out, "Multi\\nLine\tREG_SZ\t" + escaped + "\nPath\tREG_SZ\tC:\\\\asa\\\\\n");

  // The listed texts go back in with -e, byte for byte; get -e prints them.
  r = Run({"-e", "set", "HKLM", "Software\\\\Copy", "Multi\\nLine", "sz", escaped});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Copy", KEY_READ, &key), ERROR_SUCCESS);
  std::string text;
  EXPECT_EQ(RegQueryString(key, "Multi\nLine", &text), ERROR_SUCCESS);
  // Compares by length, so the embedded NUL and the text after it must survive; only the final
  // terminator is dropped.
  EXPECT_EQ(text, tricky);
  RegCloseKey(key);
  EXPECT_EQ(Run({"-e", "get", "HKLM", "Software\\\\Copy", "Multi\\nLine"}).out, escaped + "\n");
  EXPECT_EQ(Run({"get", "HKLM", "Software", "Path"}).out, "C:\\asa\\\n");  // as stored without -e
}

TEST_F(RegtoolTest, ErrorsNameTheKeyTheValueOrTheHiveFile) {
  // Makes the hive and one key exist, so the errors below concern just the missing key or value.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Foo"));
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"get", "HKLM", "Software\\Bar", "Name"},
       "regtool: key \"HKLM\\Software\\Bar\" does not exist in " + Hklm() + " (2)\n"},
      {{"list", "HKEY_LOCAL_MACHINE", "\\Software\\\\Bar\\"},
       "regtool: key \"HKLM\\Software\\Bar\" does not exist in " + Hklm() + " (2)\n"},
      {{"delete", "HKLM", "Software\\Bar"},
       "regtool: key \"HKLM\\Software\\Bar\" does not exist in " + Hklm() + " (2)\n"},
      {{"get", "HKCU", "Software", "Name"},
       "regtool: key \"HKCU\\Software\" does not exist in " + Root() + "/HKCU.db (2)\n"},
      {{"get", "HKLM", "Software\\Foo", "Na\nme"},
       "regtool: value \"Na\\nme\" does not exist in key \"HKLM\\Software\\Foo\" (2)\n"},
      {{"delete", "HKLM", "Software\\Foo", "Name"},
       "regtool: value \"Name\" does not exist in key \"HKLM\\Software\\Foo\" (2)\n"},
  };
  for (const Case& c : cases) {
    const testing_gw::ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.error;
    EXPECT_EQ(r.err, c.error);
  }

  const std::string corrupt =
      "regtool: hive file " + Hklm() + ": The configuration registry database is corrupt. (1009)\n";
  // Comes after the table because it ruins the hive that those cases need intact.
  TruncatedHive(HKEY_LOCAL_MACHINE, 5000);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"get", "HKLM", "Software\\K30", "V"},
           {"list", "HKLM", "Software"},
           {"set", "HKLM", "Software\\K30", "V", "sz", "x"}}) {
    const testing_gw::ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err, corrupt) << args[0];
  }
  testing_gw::WriteFile(Hklm(), "not a database");
  EXPECT_EQ(Run({"get", "HKLM", "Software", "V"}).err, corrupt);
}

// A second local user (nobody) meets a store it may not write or read.
TEST_F(RegtoolTest, ASecondUserIsToldWhichFileOrFolderRefused) {
  // Changing owners and switching to another user both need root. The skip returns from the test
  // at once.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software"));
  // Opens the way through the parent folder for the other user. Without it the refusal could come
  // from there and hide the one each case sets up.
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const std::string denied = ": Access is denied. (5)\n";
  // Each case sets owner and mode of the folder and the HKLM file, then names which of the two
  // must be blamed. With folder mode 0500 the user owns the file and could write it, so the folder
  // is at fault; in the last two the folder is open and the root-owned file refuses.
  struct Case {
    const char* what;
    uid_t folder_owner;
    mode_t folder_mode;
    uid_t file_owner;
    mode_t file_mode;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"folder not writable", 65534, 0500, 65534, 0600, {"set", "HKLM", "Software", "V", "sz", "x"},
       "regtool: folder " + Root() + denied},
      {"new hive in a folder not writable", 65534, 0500, 65534, 0600, {"set", "HKCU", "Software", "V", "sz", "x"},
       "regtool: folder " + Root() + denied},
      {"hive file read-only", 65534, 0700, 0, 0644, {"set", "HKLM", "Software", "V", "sz", "x"},
       "regtool: hive file " + Hklm() + denied},
      {"hive file unreadable", 65534, 0700, 0, 0600, {"get", "HKLM", "Software", "V"},
       "regtool: hive file " + Hklm() + denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chown(Root().c_str(), c.folder_owner, 0), 0);
    ASSERT_EQ(chmod(Root().c_str(), c.folder_mode), 0);
    ASSERT_EQ(chown(Hklm().c_str(), c.file_owner, 0), 0);
    ASSERT_EQ(chmod(Hklm().c_str(), c.file_mode), 0);
    // Run through setpriv as user and group 65534 with no extra groups, so neither root's rights
    // nor its group memberships can let the call succeed.
    const testing_gw::ProcessResult r = Run(c.args, nobody);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.error);
  }
  ASSERT_EQ(chmod(Root().c_str(), 0700), 0);
}

}  // namespace
}  // namespace plat
