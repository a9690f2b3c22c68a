// What the tests of the partner booking gateway start from: an empty
// registry of their own, the program standing in a temporary folder (so
// "dump" and "email" are made beside it there), the set-up done as the
// program does it, the alert mails going to an SMTP sink on 127.0.0.1, time
// stamps fixed, and the log captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/EmailSender.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/tests/support/LogCapture.h"
#include "platform/process_args.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "testing/FixedClocks.h"
#include "testing/SmtpSink.h"
#include "testing/TempDir.h"

namespace bookfeed_test {

class BookfeedTest : public ::testing::Test {
 protected:
  BookfeedTest() {
    std::filesystem::create_directories(tmp_.File("gw"));
    plat::SetProgramPath(tmp_.File("gw/bookfeedsvc"));
    InitializeEmailSender();
    InitializeAppConsts();
    SetString("MailHost", "127.0.0.1");
    SetString("MailPort", sink_.PortText());
    SetString("MailFrom", "gateway@example.test");
    SetString("MailAlertAddr", "ops@example.test");
    SetString("MailHelo", "gw01");
  }
  ~BookfeedTest() override {
    FinalizeEmailSender();
    FinalizeAppConsts();
    plat::SetProgramPath("");
  }

  // The program's options key, for writing values as an operator would.
  static plat::UniqueHkey OptionsKey() {
    plat::UniqueHkey key;
    EXPECT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, RegProgramPath, plat::KEY_ALL_ACCESS, key.Put()), 0u);
    return key;
  }
  static void SetString(const std::string& name, const std::string& value) {
    EXPECT_EQ(plat::RegSetString(OptionsKey().get(), name, value), 0u) << name;
  }
  static void SetDword(const std::string& name, uint32_t value) {
    EXPECT_EQ(plat::RegSetDword(OptionsKey().get(), name, value), 0u) << name;
  }

  // The files of the folder `name` beside the program, by name.
  std::vector<std::string> FilesIn(const std::string& name) const {
    std::vector<std::string> files;
    if (!std::filesystem::exists(tmp_.File("gw/" + name))) return files;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.File("gw/" + name)))
      files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::string FileBeside(const std::string& path) const { return testing_gw::ReadFile(tmp_.File("gw/" + path)); }

  testing_gw::TempDir tmp_;
  testing_gw::ScopedEnv registry_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
  testing_gw::FixedClocks clocks_;  // 2024-03-05 07:08:09.500
  testing_gw::SmtpSink sink_;
  testing_gw::LogCapture log_;
};

}  // namespace bookfeed_test
