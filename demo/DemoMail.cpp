/*
 * Turns the sink's recorded sessions into text and keeps a file up to date with it. Both public
 * views are Mails with a different flag, and KeepMailFile calls whichever view it is given,
 * blocking its caller until the deadline.
 */
#include "demo/DemoMail.h"

#include <chrono>

#include "demo/DemoFiles.h"

#include "net/QuotedPrintable.h"

namespace {

// The value of header `name` ("Subject") in the head of `data`; "".
std::string Header(const std::string& data, const std::string& name) {
  const std::string head = data.substr(0, data.find("\r\n\r\n"));
  const std::string key = name + ": ";
  for (size_t at = 0; at < head.size();) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    if (head.compare(at, key.size(), key) == 0) return head.substr(at + key.size(), end - at - key.size());
    // Steps over the line's CRLF; after the last line this lands past the end of the head and
    // stops the loop.
    at = end + 2;
  }
  return "";
}

// The mails as MailView and MailText show them.
std::string Mails(const std::vector<testing_gw::SmtpSinkSession>& sessions, bool whole) {
  std::string out;
  for (const testing_gw::SmtpSinkSession& session : sessions) {
    for (const testing_gw::SmtpSinkMail& mail : session.mails) {
      std::string to;
      for (const std::string& rcpt : mail.rcpts) to += (to.empty() ? "" : ", ") + rcpt;
      out += "mail to " + to + ": " + Header(mail.data, "Subject") + "\n";
      // The body starts four characters on, after the CRLF pair that ends the head; data without
      // that pair shows an empty body.
      const size_t body_at = mail.data.find("\r\n\r\n");
      const std::string body =
          body_at == std::string::npos ? "" : net::QuotedPrintableDecode(mail.data.substr(body_at + 4));
      out += whole ? body + "\n" : "  " + body.substr(0, body.find("\r\n")) + "\n";
    }
  }
  return out;
}

}  // namespace

std::string MailView(const std::vector<testing_gw::SmtpSinkSession>& sessions) { return Mails(sessions, false); }

std::string MailText(const std::vector<testing_gw::SmtpSinkSession>& sessions) { return Mails(sessions, true); }

void KeepMailFile(testing_gw::SmtpSink& sink, const std::string& mail_file, int seconds, TMailView view) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  size_t written = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // The short wait lets the deadline be checked even when no mail comes. Asking for one session
    // more than was written leaves the file alone until there is something new; the file is then
    // rebuilt from the full list.
    if (sink.WaitForSessions(written + 1, std::chrono::milliseconds(200))) {
      const auto sessions = sink.Sessions();
      written = sessions.size();
      WriteWhole(mail_file, view(sessions));
    }
  }
}
