/*
 * Drives one site object through uploads, bookings and an unknown action, reading the answers back
 * with the section reader. The order of calls matters, because references, handed-over flags and
 * stored jobs carry over from one call to the next.
 */
#include "demo/DemoSite.h"

#include <gtest/gtest.h>

#include "lib/CsvData.h"
#include "vcl/StringList.h"

namespace {

// The rows of section `name` of `answer` (base64 values) as "a|b|c" lines.
std::vector<std::string> Rows(const std::string& answer, const std::string& name) {
  vcl::TStringList lines;
  lines.SetText(answer);
  std::vector<std::string> rows;
  for (TCsvData reader(lines, name); !reader.Eof(); reader.Next()) {
    std::string row;
    // The separator goes before each column but the first, so three columns give "a|b|c" and a
    // single one gives just its value.
    for (int c = 0; c < reader.ColumnCount(); ++c) row += (c ? "|" : "") + reader.Value(c);
    rows.push_back(row);
  }
  return rows;
}

TEST(DemoSite, UploadGetsRefsMailsAndMessagesBookingsGoOnce) {
  TDemoSite site;
  // The last argument differs on purpose: Upload reads accounts as plain text and jobs as base64,
  // so the sections must be written the same way.
  const std::string sections =
      SectionText("accounts", {"account_id", "name", "email"}, {{"1", "Ann Smith", "ann@x.test"}}, false) +
      SectionText("jobs", {"job_id", "account_id", "pickup", "dropoff", "pickup_time", "pax"},
                  {{"7", "1", "Station", "Airport", "2026-12-18 09:30", "2"}}, true);
  std::string summary;
  const std::string answer = site.Answer({{"action", "upload"}}, sections, summary);
  EXPECT_EQ(summary, "upload: 1 accounts, 1 jobs -> 1 web refs, 1 messages");
  EXPECT_EQ(Rows(answer, "status"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Rows(answer, "job_refs"), std::vector<std::string>{"7|WEB-70001"});
  EXPECT_EQ(Rows(answer, "emails"), std::vector<std::string>{"a|1|ann@x.test"});
  // The blank in "Ann Smith" arrives as a plus sign in the encoded part, while the readable part
  // before "###" carries the places as they were sent.
  EXPECT_EQ(Rows(answer, "messages"),
            std::vector<std::string>{"e|Job 7 (Station -> Airport) is online as WEB-70001###account_id=1,"
                                     "account_name=Ann+Smith,msg_code=booked,dorvik_id=7,ref_num=WEB-70001"});
  // The same job again keeps its reference.
  EXPECT_EQ(Rows(site.Answer({{"action", "upload"}}, sections, summary), "job_refs"),
            std::vector<std::string>{"7|WEB-70001"});

  // The two bookings come from the constructor, so no upload is needed for them. The first call
  // flags both, which is why the next one finds none.
  EXPECT_EQ(Rows(site.Answer({{"action", "bookings"}}, "", summary), "bookings").size(), 2u);
  EXPECT_TRUE(Rows(site.Answer({{"action", "bookings"}}, "", summary), "bookings").empty());
  EXPECT_EQ(Rows(site.Answer({{"action", "dance"}}, "", summary), "status"),
            std::vector<std::string>{"unknown action dance"});
  // The job is still held after the later calls, under the reference from its first upload.
  EXPECT_NE(site.View().find("job 7 -> WEB-70001"), std::string::npos) << site.View();
}

}  // namespace
