// A connection component on a database file of its own in a temporary
// folder, over the built bridge and client library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sadata/SaDb.h"
#include "sadata/SaDsBase.h"
#include "sadata/SaException.h"
#include "testing/SaDatabase.h"
#include "testing/SharedMemoryRoot.h"
#include "testing/TempDir.h"

namespace sadata_test {

using testing_gw::TempDir;

// Connection settings for the test database `file`: the local agent with
// the test user, generation 8 (the built bridge), and the client library's
// folder. `extra` is appended as ConnectParamStr.
inline void Configure(TSaDb& db, const std::string& file, const std::string& extra = "") {
  TSaConnectParams params;
  params.LoginUid = testing_gw::kSaUser;
  params.LoginPwd = testing_gw::kSaPassword;
  params.DatabaseFile = file;
  params.ConnectParamStr = extra;
  db.SetSaVersion(sa80);
  db.SetSaSysDllPath(GW_BIN_DIR);
  db.SetConnectParams(params);
}

// The built bridge copied as another generation's file into `folder`, so a
// component of that generation finds it there.
inline void CopyBridgeAs(const std::string& folder, TSaVersion version) {
  std::filesystem::copy_file(std::string(GW_BIN_DIR) + "/libsabridge80.so",
                             folder + "/" + SaBridgeFileName(version),
                             std::filesystem::copy_options::overwrite_existing);
}

class SaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = testing_gw::MakeSaDatabase(tmp_, "main.db");
    Configure(db_, file_);
  }

  // Runs one statement through a cursor core of the connection.
  void Exec(const std::string& sql) {
    TSaDsBase ds;
    ds.SetDbBase(&db_.DbBase());
    ds.ExecImmediate(sql);
  }

  // The first column of the first row of `sql`, as text ("<none>" for no
  // row, "<null>" for null).
  std::string Scalar(const std::string& sql) {
    TSaDsBase ds;
    ds.SetDbBase(&db_.DbBase());
    ds.OpenCursor(sql, kSaCursorNoScroll, nullptr);
    if (ds.Fetch(true, false, 1) != kSaFetchRow) return "<none>";
    vcl::Variant value;
    ds.GetColumn(true, true, 0, false, nullptr, &value, stNone);
    return value.IsNull() ? "<null>" : vcl::VarToStr(value);
  }

  TempDir tmp_;
  testing_gw::SharedMemoryRoot shm_;  // no outside monitor's block is ever seen
  testing_gw::ScopedEnv registry_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
  std::string file_;
  TSaDb db_;
};

}  // namespace sadata_test
