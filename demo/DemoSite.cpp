/*
 * Answers a site's synchronisation requests from memory, reading and writing section text. Answer
 * takes the lock, counts the request and passes it by its action to Upload or Bookings, which rely
 * on that lock being held. Upload merges accounts and jobs into maps by id, so repeated uploads
 * update entries instead of adding them. Bookings marks what it hands out, and View prints the
 * state that both have left.
 */
#include "demo/DemoSite.h"

#include <cctype>
#include <cstdio>

#include "lib/SectionList.h"
#include "net/Base64.h"
#include "vcl/DateTime.h"
#include "vcl/StringList.h"

namespace {

// A form value as the user messages carry names: "+" for a blank, "%XX"
// for anything but letters and digits.
std::string UrlEncodeFormValue(const std::string& text) {
  std::string out;
  // The unsigned type matters: isalnum is undefined for negative values, and a negative char would
  // print as more than two hex digits. The buffer holds the percent sign, two digits and the
  // closing null, so "O'Neil" becomes "O%27Neil".
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The rows of section `name` of `lines`, each as the values of `columns`
// (in any order in the header; a missing one gives ""); none when the
// section is missing. The values are base64 unless `plain`: the site knows
// which sections the gateway writes plain.
std::vector<TSectionRow> ReadRows(const vcl::TStringList& lines, const std::string& name,
                                  const std::vector<std::string>& columns, bool plain) {
  std::vector<TSectionRow> rows;
  int at = 0;
  while (at < lines.Count() && lines[at] != "#Section - " + name) ++at;
  // Covers both a section that was not found and a title on the last line with no header after it.
  if (at + 1 >= lines.Count()) return rows;
  std::vector<std::string> header, items;
  SplitSectionItems(lines[at + 1], header);
  for (int i = at + 2; i < lines.Count() && !lines[i].empty(); ++i) {
    SplitSectionItems(lines[i], items);
    TSectionRow row;
    for (const std::string& column : columns) {
      std::string value;
      // Column names are compared undecoded, even where the values are base64. Stopping at the
      // shorter of header and items lets a short row give "" for the columns it lacks.
      for (size_t c = 0; c < header.size() && c < items.size(); ++c) {
        if (header[c] == column) value = plain ? items[c] : net::Base64Decode(items[c]);
      }
      // Pushed even when empty, so a row has exactly one value per requested column. Upload
      // depends on this when it indexes up to a[2] and j[5] without checks.
      row.push_back(value);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Status(const std::string& result) { return SectionText("status", {"result"}, {{result}}, true); }

}  // namespace

TDemoSite::TDemoSite() {
  // The values follow the column order that Bookings sends, and View picks them by the same
  // positions.
  bookings_.push_back({{"WEB-80001", "1", "Harbour Hotel", "Central Station", "2026-12-19 07:45", "1"}});
  bookings_.push_back({{"WEB-80002", "2", "Old Town Square", "Airport T1", "2026-12-19 16:20", "3"}});
}

std::string TDemoSite::Answer(const std::map<std::string, std::string>& fields,
                              const std::string& sections, std::string& summary) {
  vcl::MutexLock hold(lock_);
  // Counted before the action is looked at, so unknown actions are included in the total View
  // shows.
  ++requests_;
  const auto action = fields.find("action");
  const std::string name = action == fields.end() ? "" : action->second;
  if (name == "upload") return Upload(sections, summary);
  if (name == "bookings") return Bookings(summary);
  summary = "action \"" + name + "\" unknown";
  return Status("unknown action " + name);
}

std::string TDemoSite::Upload(const std::string& sections, std::string& summary) {
  vcl::TStringList lines;
  lines.SetText(sections);
  const auto accounts = ReadRows(lines, "accounts", {"account_id", "name", "email"}, true);
  const auto jobs =
      ReadRows(lines, "jobs", {"job_id", "account_id", "pickup", "dropoff", "pickup_time", "pax"}, false);
  std::vector<TSectionRow> emails;
  for (const TSectionRow& a : accounts) {
    // Accounts are stored before the jobs are walked, because each job's message looks up its
    // account name here. Accounts from earlier uploads are found too; an unknown id gives an empty
    // name.
    accounts_[a[0]] = {a[1], a[2]};
    emails.push_back({"a", a[0], a[2]});
  }
  std::vector<TSectionRow> refs, messages;
  for (const TSectionRow& j : jobs) {
    TJob& job = jobs_[j[0]];
    // A new id gets an empty job from the map and so takes the next number, the first being
    // WEB-70001. A job sent again keeps its reference, and the next line must pass that reference
    // back in because it overwrites the whole struct.
    if (job.WebRef.empty()) job.WebRef = "WEB-" + std::to_string(next_ref_++);
    job = {j[1], j[2], j[3], j[4], j[5], job.WebRef};
    refs.push_back({j[0], job.WebRef});
    const auto account = accounts_.find(job.AccountId);
    const std::string account_name = account == accounts_.end() ? "" : account->second[0];
    // The text before "###" is for reading, the rest is a list of name=value pairs split by
    // commas. Encoding the account name keeps a comma or equals sign in it from looking like part
    // of the list.
    messages.push_back({"e", "Job " + j[0] + " (" + job.Pickup + " -> " + job.Dropoff +
                                 ") is online as " + job.WebRef + "###account_id=" + job.AccountId +
                                 ",account_name=" + UrlEncodeFormValue(account_name) +
                                 ",msg_code=booked,dorvik_id=" + j[0] + ",ref_num=" + job.WebRef});
  }
  summary = "upload: " + std::to_string(accounts.size()) + " accounts, " +
            std::to_string(jobs.size()) + " jobs -> " + std::to_string(refs.size()) + " web refs, " +
            std::to_string(messages.size()) + " messages";
  // In the time format "nn" stands for minutes, since "mm" is the month. jobs_received counts the
  // distinct job ids held since the start, while the summary counts the rows of this upload, so
  // sending one job twice leaves jobs_received at 1.
  return Status("ok") + SectionText("job_refs", {"job_id", "web_ref"}, refs, true) +
         SectionText("emails", {"msg_type", "account_id", "email"}, emails, true) +
         SectionText("messages", {"mask", "msg"}, messages, true) +
         SectionText("vars", {"name", "value"},
                     {{"site_time", vcl::FormatDateTime("yyyy-mm-dd hh:nn:ss", vcl::Now())},
                      {"jobs_received", std::to_string(jobs_.size())}},
                     true);
}

std::string TDemoSite::Bookings(std::string& summary) {
  std::vector<TSectionRow> rows;
  for (TBooking& booking : bookings_) {
    if (booking.HandedOver) continue;
    rows.push_back(booking.Row);
    // The booking is flagged, not erased, so View can still list it as handed over.
    booking.HandedOver = true;
  }
  summary = "bookings: " + std::to_string(rows.size()) + " handed over";
  return Status("ok") + SectionText("bookings",
                                    {"web_ref", "account_id", "pickup", "dropoff", "pickup_time", "pax"},
                                    rows, true);
}

std::string TDemoSite::View() const {
  vcl::MutexLock hold(lock_);
  std::string out = "requests answered: " + std::to_string(requests_) + "\n";
  out += "accounts received:\n";
  // The maps sort their ids as text, so id "10" is listed before "9".
  for (const auto& [id, a] : accounts_) out += "  " + id + "  " + a[0] + " <" + a[1] + ">\n";
  out += "jobs received (Dorvik job -> web ref):\n";
  for (const auto& [id, j] : jobs_)
    out += "  job " + id + " -> " + j.WebRef + "  " + j.Pickup + " -> " + j.Dropoff + ", " +
           j.PickupTime + ", " + j.Pax + " pax\n";
  out += "jobs booked on the site:\n";
  for (const TBooking& b : bookings_)
    out += "  " + b.Row[0] + "  " + b.Row[2] + " -> " + b.Row[3] + ", " + b.Row[4] +
           (b.HandedOver ? "  (handed over)\n" : "  (waiting)\n");
  return out;
}
