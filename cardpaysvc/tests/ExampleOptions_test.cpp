// The example options file shipped beside the program's sources loads as
// it is and holds every option of cardpaysvc, and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <pugixml.hpp>

#include "kivlib/tests/support/LogCapture.h"
#include "lib/AppConsts.h"

namespace {

const std::string kExample = std::string(CARDPAYSVC_SOURCE_DIR) + "/cardpaysvc.example.xml";

// What cardpaysvc reads under params, as element paths.
const std::set<std::string> kOptions = {
    "service/name", "service/title", "service/description", "db/database", "db/file", "db/server",
    "db/user", "db/pass", "db/version", "db/transactions", "db/cckey", "db/onerror", "merrow/server",
    "merrow/user", "merrow/pass", "merrow/PSPID", "pipe", "manual", "interval", "log_file", "dump_dir",
    "dump_date_pref", "report/smtp/host", "report/smtp/port", "report/smtp/auth", "report/smtp/user",
    "report/smtp/pass", "report/smtp/helo", "report/smtp/trace", "report/mail_from", "report/mail_name",
    "report/mail_reply", "report/alert/email", "report/debug/email"};

// Gathers into `leaves` the path of each element below `node` that has no child element: for
// report/smtp/host it adds "report/smtp/host", but neither "report" nor "report/smtp".
void CollectLeaves(const pugi::xml_node& node, const std::string& path, std::set<std::string>& leaves) {
  bool has_element = false;
  for (pugi::xml_node child : node.children()) {
    // Text and comments are nodes too; skipping them keeps an element that holds only text, or
    // nothing, a leaf.
    if (child.type() != pugi::node_element) continue;
    has_element = true;
    CollectLeaves(child, path.empty() ? child.name() : path + "/" + child.name(), leaves);
  }
  if (!has_element) leaves.insert(path);
}

TEST(ExampleOptions, LoadsAsItIsAndHoldsEveryOptionAndNoOther) {
  testing_gw::LogCapture log;
  TGwOpt options(TGwProgram::CardPay);
  std::string failure;
  ASSERT_TRUE(LoadOptionsFile(kExample, options, nullptr, &failure)) << failure;
  EXPECT_EQ(options.ServiceName, "GwCardPay");
  EXPECT_FALSE(options.DbCcKey.empty());
  EXPECT_FALSE(options.MerrowServer.empty());

  // Parsed again as plain XML, since the loaded options don't tell which elements the file spelled
  // out.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(kExample.c_str()));
  std::set<std::string> leaves;
  // Starting with an empty path leaves "params" out of the names. Without a params element the
  // null node adds just "", and the comparison fails.
  CollectLeaves(document.document_element().child("params"), "", leaves);
  // Equality checks both directions, so adding or removing an option means changing kOptions and
  // the example together.
  EXPECT_EQ(leaves, kOptions);
}

}  // namespace
