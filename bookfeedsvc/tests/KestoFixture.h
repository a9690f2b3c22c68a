// The requests of a cycle against a partner on 127.0.0.1 (through the SOAP
// client library, registered for the test) and a database file with the
// tables of the example mapping, which stands beside the program as
// ra_cfg.xml (the earlier build's tests put their own tables and no
// mapping).
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "ado/query.h"
#include "bookfeedsvc/dBase.h"
#include "bookfeedsvc/rBase.h"
#include "bookfeedsvc/tests/BookfeedTest.h"
#include "kivlib/kivUtils.h"
#include "platform/com/com_create.h"
#include "platform/com/com_init.h"
#include "testing/KestoPartner.h"
#include "testing/Process.h"
#include "testing/SaDatabase.h"
#include "vcl/DateTime.h"

namespace bookfeed_test {

inline const std::string kSoapClientLibrary = SOAPCLIENT_LIBRARY;
inline const std::string kExampleMapping = std::string(BOOKFEEDSVC_SOURCE_DIR) + "/ra_cfg.example.xml";
inline const std::string kExampleTables = std::string(BOOKFEEDSVC_SOURCE_DIR) + "/kesto_tables.example.sql";

// The text of the SQL file `path`.
inline std::string SqlFile(const std::string& path) {
  std::string text;
  EXPECT_GT(FileToString(path, text), 0) << path;
  return text;
}

// The rows of `sql` on `dm`, each its values joined by "|": null as
// "null", time stamps as "yyyy-mm-dd hh:nn:ss.zzz".
inline std::vector<std::string> RowsOf(TdmBase& dm, const std::string& sql) {
  std::vector<std::string> rows;
  ado::Query& query = dm.OpenQuery(sql, false);
  for (; !query.Eof(); query.Next()) {
    std::string row;
    for (int i = 0; i < query.FieldCount(); ++i) {
      const vcl::TField& field = query.Fields(i);
      row += i == 0 ? "" : "|";
      if (field.IsNull())
        row += "null";
      else if (field.DataType() == vcl::ftDateTime)
        row += vcl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", field.AsDateTime());
      else
        row += field.AsString();
    }
    rows.push_back(row);
  }
  query.Close();
  return rows;
}

// `job` with `changes` replacing or adding elements.
inline testing_gw::KestoJob Changed(testing_gw::KestoJob job, const testing_gw::KestoJob::Elements& changes) {
  for (const auto& [name, value] : changes) {
    bool replaced = false;
    for (auto& field : job.fields)
      if (field.first == name) field.second = value, replaced = true;
    if (!replaced) job.fields.emplace_back(name, value);
  }
  return job;
}

// A job with every element of the example mapping; `changes` replace or
// add elements.
inline testing_gw::KestoJob ExampleJob(const std::string& id, const std::string& action,
                                      const testing_gw::KestoJob::Elements& changes = {}) {
  testing_gw::KestoJob job;
  job.fields = {{"JobID", id},
                {"Action", action},
                {"Passenger", "Ann Smith"},
                {"Mobile", ""},
                {"Notes", ""},
                {"PickupAdd1", "1 High St"},
                {"PickupAdd2", ""},
                {"PickupTown", "Leeds"},
                {"PickupPostCode", "LS1 1AA"},
                {"DropOffAdd1", "Airport"},
                {"DropOffAdd2", "Terminal 2"},
                {"DropOffTown", "Manchester"},
                {"Seats", "2"},
                {"PickupID", ""},
                {"OriginalQuote", "40.5"},
                {"PickupDate", "14/03/2024"},
                {"PickupTime", "09:30"},
                {"ReturnDate", ""},
                {"ReturnTime", ""},
                {"LastChanged", "13/03/2024 18:00:00"}};
  return Changed(job, changes);
}

class KestoTest : public BookfeedTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::CoInitialize(), plat::S_OK);
    const testing_gw::ProcessResult r =
        testing_gw::RunProcess({std::string(GW_BIN_DIR) + "/comreg", kSoapClientLibrary});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    SetString("KestoSoapAddress", partner_.WsdlUrl());
    SetString("KestoUserID", "gateway");
    SetString("KestoPassword", "s3cret");
    SetString("KestoSupplier", "DRV");
    if (!mapping_.empty()) {
      std::string mapping;
      ASSERT_GT(FileToString(mapping_, mapping), 0);
      testing_gw::WriteFile(tmp_.File("gw/ra_cfg.xml"), mapping);
    }
    dm_.SetParams(testing_gw::MakeSaDatabase(tmp_, "dorvik.db"), "", testing_gw::kSaUser, testing_gw::kSaPassword);
    ASSERT_TRUE(dm_.Open());
    for (const std::string& sql : tables_) ASSERT_TRUE(dm_.Execute(sql)) << dm_.LastError();
    log_.Clear();
  }
  void TearDown() override {
    dm_.Close();
    plat::CoFreeUnusedLibraries();
    plat::CoUninitialize();
  }

  std::vector<std::string> Rows(const std::string& sql) { return RowsOf(dm_, sql); }
  void Sql(const std::string& sql) { ASSERT_TRUE(dm_.Execute(sql)) << dm_.LastError() << "\n" << sql; }

  // What SetUp puts beside the program as ra_cfg.xml ("" for nothing), and
  // the SQL it runs to make the database's tables; set before SetUp.
  std::string mapping_ = kExampleMapping;
  std::vector<std::string> tables_ = {SqlFile(kExampleTables)};
  testing_gw::KestoPartner partner_;
  TdmBase dm_;
};

}  // namespace bookfeed_test
