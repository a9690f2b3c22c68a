// Loading the bridge library: where it is looked for and what each kind of
// failure says.
#include <gtest/gtest.h>

#include "platform/library.h"
#include "sadata/tests/sa_fixture.h"

namespace sadata_test {
namespace {

// Gives the folder without a trailing slash; the expected messages below depend on that.
std::string FakeBridges(const std::string& part) { return std::string(SADATA_FAKE_BRIDGES) + "/" + part; }

// The message and kind of the SaException a connect raises.
std::string ConnectFailure(TSaDb& db) {
  // Only SaException is caught, so an exception of another type fails the test by itself. If the
  // connect succeeds, the returned marker differs from every expected message and shows up in the
  // comparison.
  try {
    db.SetActive(true);
  } catch (const SaException& e) {
    EXPECT_EQ(e.ErrorKind(), kSaUsageError);
    // The negative number in an initialization message is part of its text only; the exception's
    // own code stays 0.
    EXPECT_EQ(e.ErrorCode(), 0);
    EXPECT_EQ(db.DbBase().Bridge(), nullptr) << "nothing stays loaded";
    return e.what();
  }
  return "<connected>";
}

TEST_F(SaDbTest, LoadFailuresByTheirTextsAndWhatWasLookedAt) {
  const std::string missing = FakeBridges("none");
  struct Case {
    TSaVersion version;
    std::string folder;
    // A text ending in "not loaded: " is compared as a prefix, because what follows comes from the
    // system's loader and differs between systems. The other texts must match whole.
    std::string message;
  } cases[] = {
      {sa60, "", "Dll initialization error: libsabridge60.so. Error code: -3. not loaded: "},
      {sa60, missing, "Dll initialization error: libsabridge60.so. Error code: -3. not loaded: "},
      {sa70, FakeBridges("no_client"), "Sybase Dlls not found"},
      {sa70, FakeBridges("wrong_version"), "Wrong Sybase version"},
      {sa70, FakeBridges("failing"),
       "Dll initialization error: libsabridge70.so. Error code: -1. " + FakeBridges("failing") +
           "/libsabridge70.so: sa_init_dll failed for the client library folder \"" +
           FakeBridges("failing") + "/\""},
      {sa70, FakeBridges("no_declare"),
       "Dll initialization error: libsabridge70.so. Error code: -3. " + FakeBridges("no_declare") +
           "/libsabridge70.so has no entry sa_declare"},
  };
  for (const Case& c : cases) {
    // A fresh component for each case keeps the bridge state of one failure out of the next.
    TSaDb db;
    Configure(db, file_);
    db.SetSaVersion(c.version);
    db.SetSaSysDllPath(c.folder);
    const std::string failure = ConnectFailure(db);
    if (c.message.ends_with("not loaded: ")) {
      // The loader's words for each place tried, the folder's last.
      EXPECT_TRUE(failure.starts_with(c.message)) << failure;
      EXPECT_NE(failure.find("libsabridge60.so"), std::string::npos) << failure;
      if (!c.folder.empty()) {
        // The attempts are joined by "; ", so this finds the folder's path as a later attempt and
        // not as the first.
        EXPECT_NE(failure.find("; " + c.folder + "/libsabridge60.so"), std::string::npos) << failure;
      }
    } else {
      EXPECT_EQ(failure, c.message) << c.folder;
    }
  }
}

TEST_F(SaDbTest, AFailedLoadIsTriedAgainAtTheNextConnect) {
  const std::string path = FakeBridges("no_client") + "/libsabridge70.so";
  plat::UniqueModule held(plat::LoadLibrary(path));  // keeps the counter between loads
  ASSERT_TRUE(held.valid());
  // The symbol is a variable and not a function, so its address is read as a pointer to int.
  auto* init_calls = reinterpret_cast<int*>(plat::GetProcAddress(held.get(), "fake_bridge_init_calls"));
  ASSERT_NE(init_calls, nullptr);
  // The difference is compared and not the total, since other tests in the same process may have
  // raised the counter.
  const int before = *init_calls;

  db_.SetSaVersion(sa70);
  db_.SetSaSysDllPath(FakeBridges("no_client"));
  EXPECT_EQ(ConnectFailure(db_), "Sybase Dlls not found");
  EXPECT_EQ(ConnectFailure(db_), "Sybase Dlls not found");
  // One initialization for each connect. If the first failure were remembered, the second connect
  // would give the same message but the count would be 1.
  EXPECT_EQ(*init_calls - before, 2);
}

TEST_F(SaDbTest, TheBridgeIsFoundByItsBareNameBeforeTheFolder) {
  // The folder holds a failing bridge of generation 8; the one beside the
  // program is taken first.
  TempDir folder;
  std::filesystem::copy_file(FakeBridges("failing") + "/libsabridge70.so",
                             folder.File("libsabridge80.so"));
  db_.SetSaSysDllPath(folder.path());
  // Connecting is itself the proof: the copy in the folder fails its initialization, so this could
  // not succeed if the folder came first.
  db_.SetActive(true);
  EXPECT_TRUE(db_.Active());
}

TEST_F(SaDbTest, TheBridgeStaysLoadedAcrossConnectsUntilASettingChanges) {
  db_.SetActive(true);
  const TSaBridge* bridge = db_.DbBase().Bridge();
  ASSERT_NE(bridge, nullptr);
  db_.SetActive(false);
  // Disconnecting drops the connection but keeps the library, so the next connect gets the same
  // bridge object.
  EXPECT_EQ(db_.DbBase().Bridge(), bridge);
  db_.SetActive(true);
  EXPECT_EQ(db_.DbBase().Bridge(), bridge);
  // Assigning the folder is enough to close the connection and unload the bridge; no connect has
  // to follow.
  db_.SetSaSysDllPath(std::string(GW_BIN_DIR) + "/");
  EXPECT_FALSE(db_.Active());
  EXPECT_EQ(db_.DbBase().Bridge(), nullptr);
}

}  // namespace
}  // namespace sadata_test
