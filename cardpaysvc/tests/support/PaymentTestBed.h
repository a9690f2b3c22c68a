// What the payment tests share: the payment table of a Dorvik database
// file and rows with scrambled card fields, the options file, the payment
// client library registered into the test's registry, and the fake card
// processor's answers.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cardpaysvc/CardFields.h"
#include "platform/registry.h"
#include "platform/sqlite_handles.h"
#include "platform/unique_hkey.h"
#include "testing/HttpTestServer.h"
#include "testing/FakeSoapService.h"
#include "testing/Process.h"
#include "testing/SaDatabase.h"
#include "testing/TempDir.h"
#include "vcl/FilePaths.h"

namespace cardpay_test {

// Secrets the tests look for in every log, dump and mail.
inline constexpr char kCardKey[] = "Kq7-card-key-xyz";
inline constexpr char kMerchant[] = "merchant-7";
inline constexpr char kMerchantPassword[] = "merchant-Pa55-secret";
inline constexpr char kPspid[] = "PSP0042";

// The library's key in HKEY_LOCAL_MACHINE and the service's namespace, as
// the library's documentation gives them.
inline constexpr char kKoruKey[] = "\\SOFTWARE\\merrow\\koruclient.dll";
inline constexpr char kServiceNamespace[] = "https://secure.korupay.example/transaction/soap";
inline constexpr char kServicePath[] = "/transactions/soap/transaction.asmx";

// dorvik.cc_payment with the columns the gateway reads and writes.
inline constexpr char kPaymentTable[] =
    "create table cc_payment (cc_payment_id integer primary key, dorvik_status_code char(1),"
    " dorvik_invoice_id varchar(20), dorvik_account_name varchar(60), dorvik_sub_account_name varchar(60),"
    " dorvik_sage_account_ref varchar(20), mw_pan varchar(40), mw_expirydate varchar(20),"
    " mw_startdate varchar(10), mw_issuenumber varchar(4), mw_csc varchar(10), mw_transactionref varchar(20),"
    " mw_amount varchar(20), mw_transactiontype integer, mw_txrefguid varchar(40), mw_errorcode varchar(10),"
    " mw_errormessage varchar(255), mw_cardscheme varchar(40), mw_cardtype varchar(40),"
    " mw_messageno varchar(20), mw_authstatus varchar(10), mw_authcode varchar(20),"
    " mw_responsemsg varchar(60), mw_referralphoneno varchar(30), mw_txdate datetime,"
    " mw_processstatus varchar(10), mw_processseconds varchar(10), stamp_updt_dz datetime,"
    " user_id_updt varchar(10))";

// A payment row as Dorvik leaves it; the card fields in the clear.
struct Payment {
  int id = 1;
  std::string pan = "4111111111111111";
  std::string expiry = "1229";
  std::string csc = "0427";
  std::string ref = "42";
  std::string amount = "12.50";
  int type = 1;
  std::string invoice = "INV-1";
  std::string account = "Ann Smith";
};

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// A text literal of SQLite holding `bytes` exactly (no UTF-8 check).
inline std::string Bytes(const std::string& bytes) {
  return bytes.empty() ? "''" : "cast(X'" + Hex(bytes) + "' as text)";
}

// A text literal of SQLite: in single quotes, inner ones doubled.
inline std::string Text(const std::string& text) {
  std::string literal = "'";
  for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

// Inserts `p` pending with SQLite itself, as Dorvik would, its card fields
// scrambled with `key` (the scrambling is its own inverse).
inline void InsertPayment(const std::string& db_file, const std::string& key, const Payment& p) {
  const std::string sql =
      "insert into cc_payment (cc_payment_id, dorvik_status_code, dorvik_invoice_id, dorvik_account_name,"
      " dorvik_sub_account_name, dorvik_sage_account_ref, mw_pan, mw_expirydate, mw_startdate, mw_issuenumber,"
      " mw_csc, mw_transactionref, mw_amount, mw_transactiontype) values (" +
      std::to_string(p.id) + ", 'P', " + Text(p.invoice) + ", " + Text(p.account) + ", 'Sub', 'SAGE" +
      std::to_string(p.id) + "', " + Bytes(UnscrambleCardField(key, p.pan)) + ", " +
      Bytes(UnscrambleCardField(key, p.expiry)) + ", '', '', " + Bytes(UnscrambleCardField(key, p.csc)) +
      ", " + Text(p.ref) + ", " + Text(p.amount) + ", " + std::to_string(p.type) + ")";
  EXPECT_EQ(testing_gw::PlainSqliteExec(db_file, sql), "") << sql;
}

// The rows of `sql`, read with SQLite itself, each as its values joined by
// "|" (NULL as "null").
inline std::vector<std::string> SqliteRows(const std::string& db_file, const std::string& sql) {
  std::vector<std::string> rows;
  plat::SqliteConnection db;
  if (db.Open(db_file, SQLITE_OPEN_READONLY) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db_file;
    return rows;
  }
  plat::SqliteStatement statement;
  if (statement.Prepare(db.get(), sql) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db.get()) << ": " << sql;
    return rows;
  }
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), i));
      row += (i ? "|" : "") + std::string(text ? text : "null");
    }
    rows.push_back(row);
  }
  return rows;
}

// The fake processor's answer to Authorise.
inline testing_gw::HttpTestReply AuthoriseReply(int error_code, const std::string& error_message,
                                                int auth_status, const std::string& more = "") {
  return testing_gw::SoapEnvelopeReply(
      "<AuthoriseResponse xmlns=\"" + std::string(kServiceNamespace) + "\"><AuthoriseResult><ErrorCode>" +
      std::to_string(error_code) + "</ErrorCode><ErrorMessage>" + error_message + "</ErrorMessage><AuthStatus>" +
      std::to_string(auth_status) + "</AuthStatus>" + more + "</AuthoriseResult></AuthoriseResponse>");
}

// Registers the built payment client library into the current registry.
inline void RegisterKoruclient() {
  const auto registered = testing_gw::RunProcess({std::string(GW_BIN_DIR) + "/comreg", KORUCLIENT_LIBRARY});
  ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
}

// A value of the payment client library's registry key.
inline void SetKoruValue(const char* name, uint32_t value) {
  plat::UniqueHkey key;
  ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kKoruKey, plat::KEY_ALL_ACCESS, key.Put()), 0u);
  ASSERT_EQ(plat::RegSetDword(key.get(), name, value), 0u);
}
inline void SetKoruText(const char* name, const std::string& value) {
  plat::UniqueHkey key;
  ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kKoruKey, plat::KEY_ALL_ACCESS, key.Put()), 0u);
  ASSERT_EQ(plat::RegSetString(key.get(), name, value), 0u);
}

// Registers a client installation whose folder holds the built client
// library, as the data module looks for it.
inline void RegisterClientInstall(const testing_gw::TempDir& files) {
  const std::string install = files.File("sa8");
  vcl::ForceDirectories(install + "/win32");
  std::filesystem::create_symlink(std::string(GW_BIN_DIR) + "/libdblib8.so", install + "/win32/libdblib8.so");
  plat::UniqueHkey key;
  ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, "Software\\Sybase\\Adaptive Server Anywhere\\8.0",
                                 plat::KEY_ALL_ACCESS, key.Put()),
            0u);
  ASSERT_EQ(plat::RegSetString(key.get(), "Location", install), 0u);
}

// The options file's settings a test can change.
struct Options {
  std::string service = "GwCardPayTest";
  std::string pipe = "gwcardpaytest";
  std::string db_file;
  bool transactions = false;
  std::string cckey = kCardKey;
  std::string server;  // the fake processor's address
  std::string user = kMerchant;
  std::string pass = kMerchantPassword;
  std::string pspid = kPspid;
  bool manual = false;
  int interval = 60000;
  std::string smtp_port = "1";
  std::string log_file;
  std::string dump_dir;
};

inline std::string OptionsXml(const Options& o) {
  return R"(<?xml version="1.0"?>
<cardpaysvc><params>
 <service><name>)" + o.service + R"(</name><title>Card payments test</title><description>d</description></service>
 <db><database>dorvik</database><file>)" + o.db_file + R"(</file><server></server><user>)" +
         testing_gw::kSaUser + R"(</user><pass>)" + testing_gw::kSaPassword +
         R"(</pass><version>sa08</version><transactions>)" + (o.transactions ? "1" : "0") +
         R"(</transactions><cckey>)" + o.cckey + R"(</cckey><onerror></onerror></db>
 <merrow><server>)" + o.server + "</server><user>" + o.user + "</user><pass>" + o.pass + "</pass><PSPID>" +
         o.pspid + R"(</PSPID></merrow>
 <pipe>)" + o.pipe + "</pipe><manual>" + (o.manual ? "1" : "0") + "</manual><interval>" +
         std::to_string(o.interval) + "</interval><log_file>" + o.log_file + "</log_file><dump_dir>" + o.dump_dir +
         R"(</dump_dir><dump_date_pref></dump_date_pref>
 <report><smtp><host>127.0.0.1</host><port>)" + o.smtp_port +
         R"(</port><auth>0</auth><user></user><pass></pass><helo>h</helo><trace>0</trace></smtp>
  <mail_from>cardpay@example.test</mail_from><mail_name>Card payments</mail_name><mail_reply></mail_reply>
  <alert><email>ops@example.test</email></alert><debug><email>dev@example.test</email></debug></report>
</params></cardpaysvc>
)";
}

}  // namespace cardpay_test
