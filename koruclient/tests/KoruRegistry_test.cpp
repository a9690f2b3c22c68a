/*
 * Checks how settings are read from the registry through ReadTransactionSettings and
 * ReadLogSettings. The fixture points the registry root at a temporary folder, so each test starts
 * without values of its own. A test writes values through the key from CreateKey and then reads
 * the settings afresh, so a later write shows up in the next read. The two readers differ on a
 * value of the wrong type: the transaction settings throw, while the log settings just leave the
 * log off.
 */
#include "koruclient/core/KoruRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "testing/TempDir.h"

namespace koruclient {
namespace {

using testing_gw::ScopedEnv;
using testing_gw::TempDir;

class KoruRegistryTest : public ::testing::Test {
 protected:
  // The key as an installer may have written it: names ignore case.
  plat::UniqueHkey CreateKey() {
    plat::UniqueHkey key;
    EXPECT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, "\\Software\\Merrow\\KoruClient.dll",
                                   plat::KEY_ALL_ACCESS, key.Put()),
              plat::ERROR_SUCCESS);
    return key;
  }

  TempDir tmp_;
  // Must stay below tmp_: members are built in declaration order, and this initializer already
  // asks tmp_ for a path.
  ScopedEnv env_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
};

TEST_F(KoruRegistryTest, MissingKeyGivesDefaultsAndCreatesNothing) {
  const TTransactionSettings settings = ReadTransactionSettings();
  EXPECT_EQ(settings.fReceiveTimeout, 150000u);
  EXPECT_EQ(settings.fSendTimeout, 0u);
  EXPECT_EQ(settings.fConnectTimeout, 0u);
  EXPECT_FALSE(settings.fReturnExceptionDetail);
  EXPECT_FALSE(settings.fAllowHttp);
  EXPECT_FALSE(ReadLogSettings().LogWanted());
  // Reading must not create the key: not even the file or folder behind the hive may appear.
  EXPECT_FALSE(std::filesystem::exists(plat::RegistryHivePath(plat::HKEY_LOCAL_MACHINE)));
}

TEST_F(KoruRegistryTest, ValuesThatExistReplaceTheDefaults) {
  plat::UniqueHkey key = CreateKey();
  plat::RegSetDword(key.get(), "WININETRECIEVETIMEOUT", 5000);
  plat::RegSetDword(key.get(), "WinInetSendTimeOut", 6000);
  // The largest DWORD must come back unchanged, neither clipped nor read as negative.
  plat::RegSetDword(key.get(), "WinInetConnectTimeOut", 0xFFFFFFFFu);
  // 7 counts as true here, while AllowHttp accepts nothing but 1.
  plat::RegSetDword(key.get(), "ReturnExceptionDetail", 7);
  plat::RegSetDword(key.get(), "AllowHttp", 1);
  plat::RegSetString(key.get(), "ExtraCaFile", "\\etc\\koru\\ca.pem");
  key.Reset();

  const TTransactionSettings settings = ReadTransactionSettings();
  EXPECT_EQ(settings.fReceiveTimeout, 5000u);
  EXPECT_EQ(settings.fSendTimeout, 6000u);
  EXPECT_EQ(settings.fConnectTimeout, 0xFFFFFFFFu);
  EXPECT_TRUE(settings.fReturnExceptionDetail);
  EXPECT_TRUE(settings.fAllowHttp);
  EXPECT_EQ(settings.fExtraCaFile, "/etc/koru/ca.pem");
}

TEST_F(KoruRegistryTest, OnlyOneAllowsPlainHttp) {
  plat::UniqueHkey key = CreateKey();
  plat::RegSetDword(key.get(), "AllowHttp", 2);
  key.Reset();
  EXPECT_FALSE(ReadTransactionSettings().fAllowHttp);
}

TEST_F(KoruRegistryTest, ValueOfAnotherTypeFailsTheConstruction) {
  plat::UniqueHkey key = CreateKey();
  // The text spells a valid number, yet it is refused: the stored type decides and nothing is
  // converted.
  plat::RegSetString(key.get(), "WinInetRecieveTimeOut", "150000");
  plat::RegSetDword(key.get(), "ExtraCaFile", 1);
  try {
    ReadTransactionSettings();
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'WinInetRecieveTimeOut'");
  }
  // Both values are wrong at first and the timeout is reported. Only with it gone does the read
  // get as far as ExtraCaFile.
  plat::RegDeleteValue(key.get(), "WinInetRecieveTimeOut");
  key.Reset();
  try {
    ReadTransactionSettings();
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'ExtraCaFile'");
  }
}

TEST_F(KoruRegistryTest, LogWantsALevelAboveZeroAndAPath) {
  plat::UniqueHkey key = CreateKey();
  plat::RegSetString(key.get(), "LogPath", "\\var\\log\\koru.log");
  plat::RegSetDword(key.get(), "LoggingLevel", 3);
  TLogSettings settings = ReadLogSettings();
  EXPECT_TRUE(settings.LogWanted());
  EXPECT_EQ(settings.fLoggingLevel, 3);
  EXPECT_EQ(settings.fLogPath, "/var/log/koru.log");

  // The level is signed, so this DWORD reads as -1 and fails the test for above zero.
  plat::RegSetDword(key.get(), "LoggingLevel", 0xFFFFFFFFu);  // -1
  EXPECT_FALSE(ReadLogSettings().LogWanted());
  plat::RegSetDword(key.get(), "LoggingLevel", 0);
  EXPECT_FALSE(ReadLogSettings().LogWanted());
  plat::RegSetString(key.get(), "LoggingLevel", "1");  // another type: the log stays off
  EXPECT_FALSE(ReadLogSettings().LogWanted());
  // The level is valid again, which leaves the empty path as the only reason for no log.
  plat::RegSetDword(key.get(), "LoggingLevel", 1);
  plat::RegSetString(key.get(), "LogPath", "");
  EXPECT_FALSE(ReadLogSettings().LogWanted());
}

}  // namespace
}  // namespace koruclient
