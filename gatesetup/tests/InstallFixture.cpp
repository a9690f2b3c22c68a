/*
 * Builds the world the installer's tests run in: a temporary folder with an install root, a
 * service database and a log of config.cmd calls. Entries derives the files from the real gateway
 * table, and Lay writes those same entries to disk, so archive tests and folder tests see the same
 * content. The environment settings stay in place while the fixture lives, and its destructor ends
 * service processes before the temporary folder goes.
 */
#include "gatesetup/tests/InstallFixture.h"

#include <signal.h>

#include <filesystem>
#include <sstream>

#include "gatesetup/InstallConfig.h"
#include "platform/service_manager.h"
#include "platform/unique_service_handle.h"

namespace testing_gw {

namespace {

// Appends to a log outside the gateway folder, so the file count is not changed by logging. A call
// with init in cc, which holds six files, writes "init cc 6".
const char kConfigScript[] =
    "echo \"$1 $(basename \"$PWD\") $(ls | wc -l)\" >> \"$GW_TEST_CONFIG_LOG\"\n";

bool IsProgram(const std::string& name) {
  return name == "websyncguard" || name == "websyncsvc" || name == "cardpaysvc" ||
         name == "bookfeedsvc";
}

}  // namespace

// The order is that of the gateway table. The last line ends after the dash because that service
// is neither registered nor has its files installed.
const std::vector<std::string> InstallFixture::kInstalledButKesto = {
    " === Guardian ===  - Ok",
    "    gw_guard_all - (Stopped)",
    " === Dorvik gateway ===  - Ok",
    "    gw_dorvik_live - (Stopped)",
    "    gw_dorvik_test - (Stopped)",
    "    gw_dorvik_clone - (Stopped)",
    " === CC gateway ===  - Ok",
    "    gw_cc_live - (Stopped)",
    "    gw_cc_test - (Stopped)",
    " === Kesto gateway ===    GATEWAY FILES NOT INSTALLED   [INSTALL FILES BROKEN !!!!]",
    "    KestoToDorvikGw - "};

InstallFixture::InstallFixture()
    : scm_root_("GW_SCM_ROOT", dir_.File("scm")),
      config_log_("GW_TEST_CONFIG_LOG", dir_.File("config.log")) {
  std::filesystem::create_directories(Root());
  std::filesystem::create_directories(Outside());
  WriteFile(Outside() + "/keep", "keep");
}

InstallFixture::~InstallFixture() {
  // Members are destroyed after this body, so GW_SCM_ROOT still points to the temporary database
  // here.
  plat::UniqueServiceHandle manager(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
  std::vector<plat::ENUM_SERVICE_STATUS> services;
  if (!manager.valid() || !plat::EnumServicesStatus(manager.get(), &services)) return;
  for (const plat::ENUM_SERVICE_STATUS& s : services) {
    plat::UniqueServiceHandle service(
        plat::OpenService(manager.get(), s.lpServiceName, plat::SERVICE_ALL_ACCESS));
    plat::SERVICE_STATUS_PROCESS status;
    // A process id of 0 must be left out: kill with 0 would signal the test's own process group.
    if (service.valid() && plat::QueryServiceStatusEx(service.get(), &status) &&
        status.dwProcessId != 0)
      kill(static_cast<pid_t>(status.dwProcessId), SIGKILL);
  }
}

std::vector<RarEntry> InstallFixture::Entries(const std::set<std::string>& left_out) const {
  // A small stand-in that runs the fake gateway under its own path, so
  // archives stay small.
  const std::string program = "#!/bin/sh\nGW_FAKE_GATEWAY_PATH=\"$0\" exec \"" GW_BIN_DIR
                              "/fake_gateway\" \"$@\"\n";
  TGwList table;
  // Only names and file lists are read from this table, so it needs no service manager.
  FillGatewayTable(table, nullptr);
  std::vector<RarEntry> entries;
  for (size_t i = 0; i < table.Count(); ++i) {
    const TGw* gw = table.Gateways(i);
    entries.push_back(RarFolder(gw->Folder));
    for (const std::string& name : gw->FileList) {
      const std::string path = gw->Folder + "/" + name;
      if (left_out.count(path)) continue;
      std::string content = "content of " + path;
      uint32_t mode = 0644;
      if (IsProgram(name)) {
        content = program;
        mode = 0755;
      } else if (name == "config.cmd") {
        content = kConfigScript;
      }
      // A file that serves as a service's parameter holds that service's name, replacing the
      // content chosen above: cardpaysvc_test.xml holds gw_cc_test.
      for (size_t s = 0; s < gw->ServiceCount(); ++s)
        if (gw->Services(s)->Param == name) content = gw->Services(s)->ServiceName + "\n";
      entries.push_back(RarFile(path, content, mode));
    }
  }
  return entries;
}

void InstallFixture::Lay(const std::string& folder, const std::set<std::string>& left_out) const {
  // Entries puts each folder ahead of its files, so the folder exists by the time they are
  // written.
  for (const RarEntry& e : Entries(left_out)) {
    const std::string path = folder + "/" + e.name;
    if (e.kind == RarEntry::Kind::kFolder) {
      std::filesystem::create_directories(path);
      continue;
    }
    WriteFile(path, e.data);
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(e.mode));
  }
}

std::vector<std::string> InstallFixture::ConfigCalls() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(dir_.File("config.log")));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testing_gw
