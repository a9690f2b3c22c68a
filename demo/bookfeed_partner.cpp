// The demo partner service of ./demo.sh bookfeed: the partner's booking
// service (its description and its one operation) answering the gateway's
// requests with the demo's jobs, and beside it a mail server that keeps the
// mails it takes. Listens on 127.0.0.1 only.
//
//   bookfeed_partner PORT_FILE MAIL_FILE [SECONDS]
//
// Writes the address of the service description and the mail server's
// port to PORT_FILE (one a line) once both listen; rewrites MAIL_FILE with
// every mail (its recipients, subject and decoded body) as mail sessions
// end; one line per request on standard output. Ends by itself after
// SECONDS (default 600), so a demo that died leaves nothing behind.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "demo/DemoFiles.h"
#include "demo/DemoMail.h"
#include "testing/KestoPartner.h"
#include "testing/SmtpSink.h"

namespace {

using testing_gw::KestoJob;

// A new job with two passengers and a via, a change and a cancellation of
// jobs the demo database holds, and a change of a job it does not know.
std::vector<KestoJob> DemoJobs() {
  const auto job = [](const std::string& id, const std::string& action, const std::string& notes) {
    KestoJob j;
    j.fields = {{"JobID", id},
                {"Action", action},
                {"Passenger", "Ann O'Neil"},
                {"Mobile", "07700 900123"},
                {"Notes", notes},
                {"PickupAdd1", "1 High St"},
                {"PickupAdd2", "Flat 2"},
                {"PickupTown", "Leeds"},
                {"PickupPostCode", "LS1 1AA"},
                {"DropOffAdd1", "Manchester Airport"},
                {"DropOffAdd2", "Terminal 2"},
                {"DropOffTown", "Manchester"},
                {"Seats", "2"},
                {"PickupID", ""},
                {"OriginalQuote", "72.5"},
                {"PickupDate", "14/03/2025"},
                {"PickupTime", "09:30"},
                {"ReturnDate", "16/03/2025"},
                {"ReturnTime", "06:15 PM"},
                {"LastChanged", "13/03/2025 18:00:00"}};
    return j;
  };
  KestoJob added = job("K-1001", "A", "Ring \"twice\" & wait");
  added.passengers = {{{"PaxName", "Ann O'Neil"}, {"PaxPhone", ""}}, {{"PaxName", "Bob Smith"}, {"PaxPhone", "0113 4960"}}};
  added.vias = {{{"ViaAddress", "Leeds Station <north entrance>"}, {"ViaPostCode", "LS1 4DY"}}};
  return {added, job("K-1002", "E", "now two cases"), job("K-1003", "D", "cancelled by phone"),
          job("K-1009", "E", "")};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: bookfeed_partner PORT_FILE MAIL_FILE [SECONDS]\n";
    return 2;
  }
  const std::string port_file = argv[1];
  const std::string mail_file = argv[2];
  const int seconds = argc == 4 ? std::atoi(argv[3]) : 600;

  testing_gw::KestoPartner partner;
  partner.SetJobs(testing_gw::KestoPartner::JobsAnswer("DEMO-1", DemoJobs()));
  testing_gw::SmtpSink mail;
  if (!WriteWhole(mail_file, "") || !WriteWhole(port_file, partner.WsdlUrl() + "\n" + mail.PortText() + "\n")) {
    std::cerr << "bookfeed_partner: cannot write " << port_file << "\n";
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  size_t calls = 0, sessions = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (partner.service().WaitForCalls(calls + 1, std::chrono::milliseconds(100))) {
      const auto all = partner.service().Calls();
      for (size_t i = calls; i < all.size(); ++i)
        std::cout << "partner: " << testing_gw::KestoPartner::ElementText(all[i].request_text, "Request")
                  << " request, " << all[i].request_text.size() << " bytes" << std::endl;
      calls = all.size();
    }
    if (mail.WaitForSessions(sessions + 1, std::chrono::milliseconds(100))) {
      const auto all = mail.Sessions();
      sessions = all.size();
      WriteWhole(mail_file, MailText(all));
    }
  }
  return 0;
}
