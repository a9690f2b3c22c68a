// What the installer's tests share: a temporary service database, install
// root and source folder, the gateways' files laid as the installer's
// archive holds them (the programs are copies of the fake gateway), and a
// record of every "config.cmd" call.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "testing/RarWriter.h"
#include "testing/TempDir.h"

namespace testing_gw {

class InstallFixture {
 public:
  InstallFixture();
  // Kills the processes of services still running, so none outlives a test.
  ~InstallFixture();

  std::string Root() const { return dir_.File("gws"); }
  std::string Source() const { return dir_.File("src"); }
  std::string Outside() const { return dir_.File("outside"); }
  const TempDir& dir() const { return dir_; }

  // The gateways' files as archive entries: one folder per gateway, the
  // programs runnable. Files named in `left_out` ("cc/cardpaysvc") are not there.
  std::vector<RarEntry> Entries(const std::set<std::string>& left_out = {}) const;
  // The same files laid out under `folder`.
  void Lay(const std::string& folder, const std::set<std::string>& left_out = {}) const;

  // The list after a quick install of Entries({"kesto/bookfeedsvc"}).
  static const std::vector<std::string> kInstalledButKesto;

  // Lines "PARAM FOLDER FILES": each config.cmd call with its parameter, the
  // gateway folder it ran in and how many files that folder held.
  std::vector<std::string> ConfigCalls() const;

 private:
  TempDir dir_;
  ScopedEnv scm_root_;
  ScopedEnv config_log_;
};

}  // namespace testing_gw
