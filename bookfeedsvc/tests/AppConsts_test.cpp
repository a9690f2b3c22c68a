// The program's set-up over the registry: a first start on an empty
// registry, a later start that keeps what an operator set, and a registry
// that cannot be written.
#include "bookfeedsvc/AppConsts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivlib/kivAppConsts.h"
#include "kivlib/kivRegOptions.h"
#include "kivlib/tests/support/LogCapture.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "testing/TempDir.h"
#include "vcl/Exception.h"
#include "vcl/FormatSettings.h"

namespace {

// Written with the leading and trailing backslash because the tests compare it whole with
// RegProgramPath and build the expected messages from it.
constexpr char kProgramKey[] = "\\Software\\Tollundia\\Online Dorvik System\\KestoToDorvikGw\\";

// Gives each test a registry of its own in a temporary folder. The member order matters: registry_
// takes its path from tmp_, so tmp_ has to come first. The destructor's body runs before any
// member goes, so the options are closed while their registry still exists.
class AppConstsTest : public ::testing::Test {
 protected:
  ~AppConstsTest() override { FinalizeAppConsts(); }

  static plat::UniqueHkey ProgramKey() {
    plat::UniqueHkey key;
    // Opens the key if it is there and creates it otherwise, so tests can use it before the first
    // start as well as after. An EXPECT is used because an ASSERT cannot stand in a function that
    // returns a value.
    EXPECT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kProgramKey, plat::KEY_ALL_ACCESS, key.Put()), 0u);
    return key;
  }

  testing_gw::TempDir tmp_;
  testing_gw::ScopedEnv registry_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
  testing_gw::LogCapture log_;
};

TEST_F(AppConstsTest, AFirstStartCreatesTheTwentyValuesWithTheirDefaults) {
  // Set to a comma first, so that the point found afterwards must come from InitializeAppConsts.
  vcl::FormatSettings().DecimalSeparator = ',';
  InitializeAppConsts();
  EXPECT_EQ(vcl::FormatSettings().DecimalSeparator, '.');
  EXPECT_EQ(RegProgramPath, kProgramKey);

  // The raw bytes of the defaults: an empty text is just its closing zero, an integer takes four
  // bytes, and LastRun the eight of a double. Expected keeps references to these vectors, so they
  // have to outlive the table.
  const std::vector<uint8_t> text = {0}, dword = {0, 0, 0, 0}, zero(8, 0);
  struct Expected {
    const char* name;
    uint32_t type;
    const std::vector<uint8_t>& data;
  } expected[] = {
      {"KestoUserID", plat::REG_SZ, text},        {"KestoPassword", plat::REG_SZ, text},
      {"KestoSupplier", plat::REG_SZ, text},      {"DBLocation", plat::REG_SZ, text},
      {"DBDataSource", plat::REG_SZ, text},       {"DBUser", plat::REG_SZ, text},
      {"DBPassword", plat::REG_SZ, text},         {"LastRun", plat::REG_BINARY, zero},
      {"ProcessInterval", plat::REG_DWORD, dword}, {"MailAlertAddr", plat::REG_SZ, text},
      {"MailHost", plat::REG_SZ, text},           {"MailPort", plat::REG_SZ, text},
      {"MailAuthType", plat::REG_DWORD, dword},   {"MailHelo", plat::REG_SZ, text},
      {"MailUser", plat::REG_SZ, text},           {"MailPass", plat::REG_SZ, text},
      {"MailFrom", plat::REG_SZ, text},           {"RetryNumber", plat::REG_DWORD, dword},
      {"KestoSoapAddress", plat::REG_SZ, text},   {"IgnoreCloseBookingRequest", plat::REG_DWORD, dword},
  };
  plat::UniqueHkey key = ProgramKey();
  // The number of names found so far serves as the next index, until the call reports that there
  // are no more. The count of 20 together with the look-up of each name in the table shows that
  // nothing is missing and nothing extra was written.
  std::vector<std::string> names;
  std::string name;
  while (plat::RegEnumValue(key.get(), static_cast<uint32_t>(names.size()), &name) == 0) names.push_back(name);
  EXPECT_EQ(names.size(), 20u);
  for (const Expected& e : expected) {
    std::vector<uint8_t> data;
    uint32_t type = 0;
    ASSERT_EQ(plat::RegQueryBinary(key.get(), e.name, &data, &type), 0u) << e.name;
    EXPECT_EQ(type, e.type) << e.name;
    EXPECT_EQ(data, e.data) << e.name;
  }
  // Read back through the options, the new LastRun is the zero date.
  EXPECT_EQ(RegOptions->GetFloat("LastRun"), 0.0);
  EXPECT_EQ(RegOptions->GetInteger("ProcessInterval"), 0);

  EXPECT_TRUE(log_.Has("Setting registry option path \"HKEY_LOCAL_MACHINE" + std::string(kProgramKey) + "\""));
  EXPECT_TRUE(log_.Has("WARNING: email params not set!!!"));
  EXPECT_EQ(SvcName, "KestoToDorvikGw");
  EXPECT_EQ(SvcDisplayName, "[kiv] Kesto to Dorvik gateway");
  EXPECT_EQ(SvcDescription, "Transfer bookings from Kesto online system to Dorvik database");
  EXPECT_EQ(SvcParams, "");
  EXPECT_EQ(SvcStartType, 3u);
  EXPECT_EQ(SvcUsage, "use the following commandline swithces: -i - install service, -u - uninstall service");
}

// Values set beforehand must survive the start, even one of the wrong type: ProcessInterval stays
// a text and is refused only when read as an integer. The inner block closes the key before the
// program opens it.
TEST_F(AppConstsTest, ALaterStartKeepsWhatAnOperatorSet) {
  {
    plat::UniqueHkey key = ProgramKey();
    ASSERT_EQ(plat::RegSetString(key.get(), "ProcessInterval", "60000"), 0u);  // by hand, as text
    ASSERT_EQ(plat::RegSetDword(key.get(), "RetryNumber", 3), 0u);
    for (const char* mail : {"MailHost", "MailPort", "MailFrom", "MailHelo"})
      ASSERT_EQ(plat::RegSetString(key.get(), mail, "x"), 0u);
    // One address among blanks and both kinds of separator still counts as an address, so no
    // warning is expected.
    ASSERT_EQ(plat::RegSetString(key.get(), "MailAlertAddr", " ; ops@example.test, "), 0u);
  }
  InitializeAppConsts();
  EXPECT_EQ(RegOptions->GetInteger("RetryNumber"), 3);
  EXPECT_FALSE(log_.Contains("WARNING: email params not set!!!"));
  try {
    RegOptions->GetInteger("ProcessInterval");
    FAIL() << "read a text as an integer";
  } catch (const vcl::ERegistryException& e) {
    EXPECT_EQ(std::string(e.what()), "Registry value \"ProcessInterval\" of key \"HKEY_LOCAL_MACHINE" +
                                         std::string(kProgramKey) + "\" is REG_SZ, not REG_DWORD");
  }

  // An address list of separators only is no address.
  FinalizeAppConsts();
  // The four other mail values are still set from above, so the warning can only come from the
  // address list. As the first start logged none, the log need not be cleared.
  ASSERT_EQ(plat::RegSetString(ProgramKey().get(), "MailAlertAddr", " ,; "), 0u);
  InitializeAppConsts();
  EXPECT_TRUE(log_.Has("WARNING: email params not set!!!"));
}

TEST_F(AppConstsTest, ARegistryThatCannotBeWrittenStopsTheStartNamingTheValue) {
  // A plain file where the registry's folder should be makes the first write fail.
  testing_gw::WriteFile(tmp_.File("registry"), "not a folder");
  try {
    InitializeAppConsts();
    FAIL() << "started without its options";
  } catch (const vcl::ERegistryException& e) {
    // Position 0 means that the message has to begin with this text; whatever follows is left
    // open.
    EXPECT_EQ(std::string(e.what()).find("Cannot write registry value \"KestoUserID\" of key \"HKEY_LOCAL_MACHINE" +
                                         std::string(kProgramKey) + "\": Access is denied. (5)"),
              0u)
        << e.what();
  }
  // A failed start leaves no options behind. The fixture's destructor calls FinalizeAppConsts even
  // then, so that function has to cope with it.
  EXPECT_EQ(RegOptions, nullptr);
}

}  // namespace
