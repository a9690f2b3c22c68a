// The example options file shipped beside the program's sources loads as
// it is and holds every option of websyncsvc, and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <pugixml.hpp>

#include "lib/AppConsts.h"
#include "testing/TempDir.h"

namespace {

const std::string kExample = std::string(WEBSYNCSVC_SOURCE_DIR) + "/websyncsvc.example.xml";

// What websyncsvc reads under params, as element paths.
const std::set<std::string> kOptions = {
    "service/name", "service/title", "service/description", "db/database", "db/file",
    "db/server", "db/user", "db/pass", "db/version", "db/transactions", "db/onerror", "website",
    "web_connect_timeout", "web_stall_timeout",
    "pipe", "manual", "interval", "sync_config", "log_file", "dump_dir", "dump_date_pref",
    "report/smtp/host", "report/smtp/port", "report/smtp/auth", "report/smtp/user",
    "report/smtp/pass", "report/smtp/helo", "report/smtp/trace", "report/mail_from",
    "report/mail_name", "report/mail_reply", "report/alert/email", "report/debug/email",
    "report/email_template/email/type", "report/email_template/email/subject",
    "report/email_template/email/body"};

// The paths of the elements under `node` that hold no element.
void CollectLeaves(const pugi::xml_node& node, const std::string& path, std::set<std::string>& leaves) {
  bool has_element = false;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    has_element = true;
    CollectLeaves(child, path.empty() ? child.name() : path + "/" + child.name(), leaves);
  }
  if (!has_element) leaves.insert(path);
}

TEST(ExampleOptions, LoadsAsItIsAndHoldsEveryOptionAndNoOther) {
  TGwOpt options(TGwProgram::WebSync);
  std::string failure;
  ASSERT_TRUE(LoadOptionsFile(kExample, options, nullptr, &failure)) << failure;
  EXPECT_EQ(options.ServiceName, "GwSync");
  EXPECT_EQ(options.SyncInterval, 300000);
  EXPECT_TRUE(options.DbTransactions);
  EXPECT_EQ(options.MailDebugAddrs, "dev@example.test,ops@example.test");
  std::string subject, body;
  EXPECT_TRUE(options.FindTemplate("booked", subject, body));

  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(kExample.c_str()));
  std::set<std::string> leaves;
  CollectLeaves(document.document_element().child("params"), "", leaves);
  EXPECT_EQ(leaves, kOptions);
}

}  // namespace
