// An SMTP server for tests: listens on 127.0.0.1 with an ephemeral port,
// serves one session at a time on its own thread and records what each
// session did. Refusals, AUTH mechanisms and STARTTLS (with a self-signed
// certificate made at start-up for 127.0.0.1 and localhost) are set by
// SmtpSinkOptions. A script can replace the dialogue to play a hostile
// server (endless, slow or malformed replies). Every wait is bounded: an
// idle client is dropped after 10 s, Stop() returns promptly.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "testing/RecordList.h"

namespace testing_gw {

class LoopbackListener;
class TestCertificate;

// The connection as a script sees it. Each call ends the session (by an
// exception the sink catches) when the client has gone, on Stop(), or
// after 10 s without progress.
class SmtpSinkPeer {
 public:
  virtual ~SmtpSinkPeer() = default;
  // Sends `bytes` as they stand: no line end is added.
  virtual void SendRaw(const std::string& bytes) = 0;
  // The next line the client sends, without its line end.
  virtual std::string ReadLine() = 0;
  virtual void Pause(std::chrono::milliseconds pause) = 0;
};

using SmtpSinkScript = std::function<void(SmtpSinkPeer&)>;

// A script that sends replies[0] as the greeting, then answers each line
// the client sends with the next reply (raw bytes: line ends included),
// then reads until the client leaves.
SmtpSinkScript RepliesInTurn(std::vector<std::string> replies);

struct SmtpSinkOptions {
  // Listed on the EHLO "AUTH" line, e.g. {"PLAIN", "LOGIN", "CRAM-MD5"}.
  std::vector<std::string> auth_mechanisms;
  // Accepted credentials; with an empty user any credentials are accepted.
  std::string user;
  std::string password;
  bool refuse_ehlo = false;  // EHLO gets 502, HELO works
  bool refuse_auth = false;  // every AUTH gets 535
  std::string refuse_rcpt;   // RCPT of this address gets 550
  // The reply to the end of the message data.
  int data_reply_code = 250;
  std::string data_reply_text = "2.0.0 Ok: queued";
  bool offer_starttls = false;
  // Accepts no connection and greets nobody: clients wait for a greeting.
  bool silent = false;
  // Every reply after an AUTH payload repeats all payloads received and
  // their base64-decoded forms, once on a continuation line before the
  // reply and once at its end: a server that leaks credentials.
  bool echo_auth = false;
  // When set, each session runs this instead of the SMTP dialogue.
  SmtpSinkScript script;
};

struct SmtpSinkMail {
  std::string from;                 // MAIL FROM address without <>
  std::vector<std::string> rcpts;   // RCPT TO addresses without <>
  std::string data;                 // message as received, dots un-stuffed,
                                    // CR LF line ends, without the "." line
};

struct SmtpSinkSession {
  std::string helo_command;    // "EHLO" or "HELO", the last accepted
  std::string helo_name;
  bool tls = false;            // STARTTLS handshake completed
  std::string auth_mechanism;  // of the last AUTH command
  std::string auth_user;
  std::string auth_password;   // PLAIN and LOGIN: the password received
  bool authenticated = false;
  std::vector<SmtpSinkMail> mails;  // accepted mails only
  // Every line: "C: " + line received, "S: " + line sent, each + "\r\n".
  std::string transcript;
  bool quit = false;           // ended by QUIT
  bool client_closed = false;  // the client closed the connection
};

class SmtpSink {
 public:
  explicit SmtpSink(SmtpSinkOptions options = {});
  ~SmtpSink();  // Stop()
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const;
  std::string PortText() const { return std::to_string(port()); }
  // The server certificate (PEM), for the client's trust file; empty when
  // STARTTLS is not offered.
  const std::string& CertificatePem() const { return cert_pem_; }

  // Ends the running session and closes the listening socket, so a later
  // connect is refused at once. Idempotent.
  void Stop();

  // Waits until at least `count` sessions have ended; false on time-out.
  bool WaitForSessions(size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return sessions_.WaitFor(count, timeout);
  }
  // The ended sessions, in order.
  std::vector<SmtpSinkSession> Sessions() const { return sessions_.Items(); }
  // Mails accepted so far, sessions still running included.
  size_t MailsAccepted() const { return mails_accepted_.load(); }
  // From now on each mail's data is answered after `delay` (a slow
  // server); the mail counts as received before the pause. Any thread.
  void SetDataReplyDelay(std::chrono::milliseconds delay) { data_reply_delay_ms_ = delay.count(); }

 private:
  class Connection;
  void Run();
  void Serve(plat::UniqueFd fd);

  SmtpSinkOptions options_;
  std::unique_ptr<LoopbackListener> listener_;
  std::unique_ptr<TestCertificate> certificate_;  // with offer_starttls
  std::string cert_pem_;
  RecordList<SmtpSinkSession> sessions_;
  std::atomic<size_t> mails_accepted_{0};
  std::atomic<long long> data_reply_delay_ms_{0};
  std::thread thread_;
};

}  // namespace testing_gw
