/*
 * Checks TRegOptions against a registry kept in a temporary folder. The fixture points the options
 * at one key and registers an integer, a string, a float and a boolean option, without touching
 * the key itself. Tests then work from two sides: through the typed getters and setters, and
 * through raw registry calls that plant or inspect the stored bytes. Errors are compared as text,
 * and the captured log tells apart failures that raise the same message.
 */
#include "kivlib/kivRegOptions.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "kivlib/tests/support/LogCapture.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "testing/TempDir.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"

namespace {

using testing_gw::ScopedEnv;
using testing_gw::TempDir;

constexpr char kPath[] = "\\Software\\Tollundia\\Test\\";
// The same key as it appears in log lines and exception messages: the root's name followed by
// kPath.
constexpr char kKeyText[] = "HKEY_LOCAL_MACHINE\\Software\\Tollundia\\Test\\";

class RegOptionsTest : public ::testing::Test {
 protected:
  // Only registers the options. No key may be created here, since the test of wrong names later
  // expects the key to be absent.
  void SetUp() override {
    options_.SetPath(plat::HKEY_LOCAL_MACHINE, kPath);
    options_.AddOption("Count", rtInteger);
    options_.AddOption("Name", rtString);
    options_.AddOption("LastRun", rtFloat);
    options_.AddOption("Switch", rtBoolean);
  }

  // The key itself, for writing values by hand and looking at them.
  plat::UniqueHkey Key() {
    // Creates the key when it is missing, so a test that checks for absence has to open it another
    // way. The check is an EXPECT because gtest's ASSERT macros need a function returning void.
    plat::UniqueHkey key;
    EXPECT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kPath, plat::KEY_ALL_ACCESS, key.Put()), 0u);
    return key;
  }
  // Returns the stored bytes whatever the registry type, which comes back through `type`. The
  // temporary from Key() lives until the end of the full expression, so the handle is still open
  // during the query.
  std::vector<uint8_t> Raw(const std::string& name, uint32_t* type) {
    std::vector<uint8_t> data;
    EXPECT_EQ(plat::RegQueryBinary(Key().get(), name, &data, type), 0u) << name;
    return data;
  }
  // The message of the exception of `call`, "" when it raises none.
  static std::string Failure(const std::function<void()>& call) {
    // The class name goes in front so that a plain Exception and an ERegistryException with
    // similar text compare as different. Exceptions outside the vcl hierarchy pass through and
    // fail the test.
    try {
      call();
    } catch (const vcl::Exception& e) {
      return std::string(e.ClassName()) + ": " + e.what();
    }
    return "";
  }

  // Declared before registry_, whose initializer asks it for a path. Destruction runs in reverse,
  // so the variable is restored before the folder object goes.
  TempDir tmp_;
  ScopedEnv registry_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
  testing_gw::LogCapture log_;
  TRegOptions options_;
};

TEST_F(RegOptionsTest, CreateMissingWritesEachTypesDefaultAndKeepsWhatExists) {
  EXPECT_TRUE(log_.Has("Setting registry option path \"HKEY_LOCAL_MACHINE\\Software\\Tollundia\\Test\\\""));
  // An existing value of another type is left as it stands.
  ASSERT_EQ(plat::RegSetString(Key().get(), "Count", "60000"), 0u);
  // Count already exists as text, so only the other three values are created.
  options_.CreateMissing();

  struct Expected {
    const char* name;
    uint32_t type;
    // Raw bytes with the string terminator included: "60000" takes six bytes and an empty string
    // is a single zero.
    std::vector<uint8_t> data;
  } expected[] = {
      {"Count", plat::REG_SZ, {'6', '0', '0', '0', '0', 0}},
      {"Name", plat::REG_SZ, {0}},
      {"LastRun", plat::REG_BINARY, std::vector<uint8_t>(8, 0)},
      {"Switch", plat::REG_DWORD, {0, 0, 0, 0}},
  };
  for (const Expected& e : expected) {
    uint32_t type = 0;
    EXPECT_EQ(Raw(e.name, &type), e.data) << e.name;
    EXPECT_EQ(type, e.type) << e.name;
  }
  EXPECT_EQ(options_.GetString("Name"), "");
  EXPECT_EQ(options_.GetFloat("LastRun"), 0.0);
  // Eight zero bytes are the double 0.0, which as a TDateTime is the epoch itself, not an error
  // value.
  EXPECT_EQ(vcl::FormatDateTime("yyyy-mm-dd hh:nn:ss", options_.GetFloat("LastRun")), "1899-12-30 00:00:00");

  // AddOption takes both bad types without complaint; they are rejected only when a default value
  // has to be written for them.
  TRegOptions broken;
  broken.SetPath(plat::HKEY_LOCAL_MACHINE, kPath);
  broken.AddOption("Nothing", rtNone);
  EXPECT_EQ(Failure([&] { broken.CreateMissing(); }), "Exception: reg option of type rtNone");
  TRegOptions unknown;
  unknown.SetPath(plat::HKEY_LOCAL_MACHINE, kPath);
  unknown.AddOption("Odd", static_cast<TRegOptionType>(9));
  EXPECT_EQ(Failure([&] { unknown.CreateMissing(); }), "Exception: reg option of unknown type");
  // Each access closed its key, also after the errors.
  EXPECT_NO_THROW(options_.GetString("Name"));
}

TEST_F(RegOptionsTest, ValuesRoundTripInTheirRegistryForm) {
  // In two's complement -5 is 0xFFFFFFFB, stored low byte first as FB FF FF FF. The read uses
  // another case to show that option names ignore it.
  options_.SetInteger("Count", -5);
  EXPECT_EQ(options_.GetInteger("count"), -5);
  uint32_t type = 0;
  EXPECT_EQ(Raw("Count", &type), (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(type, plat::REG_DWORD);

  // A date-time as days since 1899-12-30, little-endian IEEE 754.
  const vcl::TDateTime last_run = vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(7, 8, 9, 500);
  options_.SetFloat("LastRun", last_run);
  EXPECT_EQ(options_.GetFloat("lastrun"), last_run);
  const std::vector<uint8_t> bytes = Raw("LastRun", &type);
  EXPECT_EQ(type, plat::REG_BINARY);
  ASSERT_EQ(bytes.size(), 8u);
  uint64_t bits = 0;
  // Builds the number from the highest byte, at index 7, down to index 0, so the check does not
  // depend on the byte order of the host.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
  EXPECT_EQ(std::bit_cast<double>(bits), last_run);
  // The date is day 45356, between 2^15 and 2^16, so the biased exponent is 1023 + 15 = 1038, or
  // 0x40E, and the top byte is 0x40.
  EXPECT_EQ(bytes[7], 0x40);  // sign and exponent byte last

  ASSERT_EQ(plat::RegSetString(Key().get(), "Name", "a\\b"), 0u);
  EXPECT_EQ(options_.GetString("NAME"), "a\\b");
  // Nothing is cached: a change made outside is seen at the next read.
  ASSERT_EQ(plat::RegSetDword(Key().get(), "Count", 7), 0u);
  EXPECT_EQ(options_.GetInteger("Count"), 7);
}

TEST_F(RegOptionsTest, WrongNamesAndTypesAreLoggedAndRaised) {
  // An unknown name and a wrong type raise the same exception text, so the log line is compared
  // too. The type number in it is the one requested, not the one registered.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* line;
    const char* error;
  } cases[] = {
      {"a name never registered", [&] { options_.GetString("Missing"); },
       "Invalid option name requested \"Missing\" of type 2", "Exception: TRegOptions.CheckName failed"},
      {"an integer read as a string", [&] { options_.GetString("Count"); },
       "Invalid option type requested name: \"Count\" of type 2", "Exception: TRegOptions.CheckName failed"},
      {"a float written as an integer", [&] { options_.SetInteger("LastRun", 1); },
       "Invalid option type requested name: \"LastRun\" of type 1", "Exception: TRegOptions.CheckName failed"},
      {"a name registered twice", [&] { options_.AddOption("count", rtInteger); },
       "ERROR: Dublicate option name \"count\"", "Exception: TRegOptions.AddOption failed"},
  };
  for (const Case& c : cases) {
    // Drops the lines of SetUp and of the previous case, which could otherwise satisfy this one.
    log_.Clear();
    EXPECT_EQ(Failure(c.call), c.error) << c.what;
    EXPECT_TRUE(log_.Has(c.line)) << c.what << "\n" << log_.text();
  }
  // Nothing was opened for them: no key was made.
  plat::UniqueHkey key;
  // Opened directly because Key() would create what is being looked for.
  EXPECT_EQ(plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, kPath, plat::KEY_READ, key.Put()),
            plat::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegOptionsTest, AValueOfAnotherRegistryTypeFailsEveryReadNamingIt) {
  {
    // The inner scope closes this handle before the options open the key themselves.
    plat::UniqueHkey key = Key();
    ASSERT_EQ(plat::RegSetString(key.get(), "Count", "60000"), 0u);
    // The right registry type with the wrong length: a float needs exactly eight bytes, so the
    // size is checked as well as the type.
    const uint8_t four[] = {1, 2, 3, 4};
    ASSERT_EQ(plat::RegSetValueEx(key.get(), "LastRun", plat::REG_BINARY, four, 4), 0u);
    ASSERT_EQ(plat::RegSetDword(key.get(), "Name", 1), 0u);
  }
  options_.CreateMissing();  // repairs nothing
  const std::string key = std::string(" of key \"") + kKeyText + "\" is ";
  EXPECT_EQ(Failure([&] { options_.GetInteger("Count"); }),
            "ERegistryException: Registry value \"Count\"" + key + "REG_SZ, not REG_DWORD");
  EXPECT_EQ(Failure([&] { options_.GetFloat("LastRun"); }),
            "ERegistryException: Registry value \"LastRun\"" + key + "REG_BINARY of 4 bytes, not REG_BINARY of 8 bytes");
  EXPECT_EQ(Failure([&] { options_.GetString("Name"); }),
            "ERegistryException: Registry value \"Name\"" + key + "REG_DWORD, not REG_SZ");
  // A write replaces the value whatever it was.
  options_.SetInteger("Count", 60000);
  EXPECT_EQ(options_.GetInteger("Count"), 60000);
}

TEST_F(RegOptionsTest, AKeyThatCannotBeOpenedReadsAsDefaultsAndFailsWrites) {
  // A plain file where the registry folder belongs makes opening the key fail. Getters then fall
  // back to zero or an empty string, while writes raise.
  testing_gw::WriteFile(tmp_.File("registry"), "not a folder");
  EXPECT_EQ(options_.GetInteger("Count"), 0);
  EXPECT_EQ(options_.GetString("Name"), "");
  EXPECT_EQ(options_.GetFloat("LastRun"), 0.0);
  const std::string write = std::string("ERegistryException: Cannot write registry value \"Count\" of key \"") +
                            kKeyText + "\": Access is denied. (5), " + tmp_.File("registry");
  EXPECT_EQ(Failure([&] { options_.SetInteger("Count", 1); }), write);
  // Position 0 means the message starts with this text; the rest is not compared. The value named
  // is Count, the first option registered.
  EXPECT_EQ(Failure([&] { options_.CreateMissing(); }).find("ERegistryException: Cannot write registry value \"Count\""),
            0u);
}

}  // namespace
