// Statements reported to an outside SQL monitor.
#include <gtest/gtest.h>

#include "sadata/HWNDConnect.h"
#include "sadata/SaParam.h"
#include "sadata/tests/sa_fixture.h"

namespace sadata_test {
namespace {

// An SQL monitor on this thread that keeps every text it receives.
class Monitor {
 public:
  // The role, block name, size and handler are all set before SetActive, so the server is complete
  // when the first text arrives. The handler captures this, so a Monitor must not be copied or
  // moved.
  Monitor() {
    fServer.SetServer(true);
    fServer.SetFileMap("QVMSASQLMonitor");
    fServer.SetMaxSize(4096);
    fServer.OnServerRecv = [this](THWNDConnect*, const void* data, int32_t length) {
      // Built from the explicit length, which keeps the closing NUL in the string; Sent adds the
      // same NUL to the expected texts.
      texts.emplace_back(static_cast<const char*>(data), static_cast<size_t>(length));
    };
    fServer.SetActive(true);
  }
  // Declared before fServer and so destroyed after it: the handler never writes to a dead vector.
  std::vector<std::string> texts;

 private:
  THWNDConnect fServer;
};

std::string Sent(const std::string& text) { return text + '\0'; }

TEST_F(SaDbTest, StatementsAreReportedOnceTheMonitorIsFound) {
  Monitor monitor;
  db_.SetActive(true);
  EXPECT_TRUE(monitor.texts.empty()) << "the first connect's own statements are not reported";
  ASSERT_TRUE(db_.DbBase().MonitorActive());

  Exec("create table r (i integer null, s varchar(10) null)");
  TSaDsBase ds;
  ds.SetDbBase(&db_.DbBase());
  std::vector<TSaParam> params;
  params.emplace_back("i", false);
  params.emplace_back("s", false);
  params[0].SetValue(vcl::Variant(int32_t{42}));
  params[1].SetValue(vcl::Variant::Null());
  ds.Execute("insert into r values (?, ?)", &params);
  ds.OpenCursor("select i from r where i = ?", kSaCursorNoScroll, &params);
  // A statement with parameters is reported twice, with "-" as written and with "+" with its
  // values filled in. One without parameters gives just the "+" text.
  EXPECT_EQ(monitor.texts,
            (std::vector<std::string>{
                Sent("+create table r (i integer null, s varchar(10) null)"),
                Sent("-insert into r values (?, ?)"), Sent("+insert into r values ('42', Null)"),
                Sent("-select i from r where i = ?"), Sent("+select i from r where i = '42'")}));

  // A later connect reports its after-connect statements too.
  monitor.texts.clear();
  db_.SetActive(false);
  db_.SetActive(true);
  ASSERT_FALSE(monitor.texts.empty());
  EXPECT_EQ(monitor.texts[0].substr(0, 18), "-select case_sensi");
}

}  // namespace
}  // namespace sadata_test
