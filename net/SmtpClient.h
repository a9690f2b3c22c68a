// A synchronous SMTP client: blocking socket, one step per call, every wait
// bounded by a time-out.
//
// Typical use (one connection, several mails):
//
//   net::SmtpClient smtp;
//   smtp.SetHost("mail.example.net");
//   smtp.SetPort("25");
//   smtp.SetHeloName("gateway01");
//   smtp.SetAuthType(net::SmtpAuthType::kAutoSelect);
//   smtp.SetUserName(user); smtp.SetPassword(pass);
//   smtp.SetOnDisplay([](const std::string& line) { ... });
//   smtp.Open();                       // connect + greeting, EHLO/HELO,
//                                      // STARTTLS when offered, AUTH
//   net::MailMessage m; m.from = ...; m.to = ...; m.subject = ...; m.body = ...;
//   if (!smtp.SendMail(from, {"a@x", "b@y"}, m))
//     log("SmtpClient error: \"" + smtp.ErrorMessage() + "\"");
//   smtp.Quit();
//
// Error contract, the same for every step:
// - A step the server refuses (a reply with a code other than the one the
//   step expects) returns false. ErrorMessage() is then the server's last
//   reply line as received, e.g. "550 5.1.1 <x@y>: Recipient address
//   rejected", and ReplyCode() its number. The connection stays usable
//   (the next SendMail/MailFrom resets the transaction with RSET first).
// - A value the client refuses before sending anything (an address with
//   CR, LF, "<", ">", a blank or another control character; a step in the
//   wrong state, e.g. MailFrom before Connect) returns false with a local
//   ErrorMessage() and ReplyCode() 0. Nothing is sent for that step.
// - A transport failure (host not found, connection refused, time-out,
//   connection closed by the server, TLS handshake or certificate
//   failure) throws ESmtpError; ErrorMessage() holds the same text and the
//   connection is closed. A later step then fails with "Not connected".
// - So does a reply that breaks the protocol: a line that does not start
//   with a three-digit code followed by "-", " " or nothing ("Invalid reply
//   from the server: LINE"), a code that changes within one reply, a line
//   over 4096 bytes ("Reply line too long (more than 4096 bytes)"), a reply
//   over 100 lines or 64 KiB ("Reply too long (more than 100 lines)",
//   "... 65536 bytes)"), or a reply not complete within the reply time-out
//   ("Time-out waiting for the server's reply"); see net/SmtpReply.h.
// - Any other exception out of a step (e.g. from a callback) also closes
//   the connection before it passes on.
// Quit() and Close() never throw.
//
// Security:
// - STARTTLS: with TlsMode::kIfOffered (the default) the client upgrades
//   whenever the server offers STARTTLS, verifying the certificate chain
//   against the system trust store (or SetCaFile) and the host name (or IP
//   address) given to SetHost. A failed verification is a transport
//   failure: the client never falls back to plain text once TLS was
//   attempted. When the server does not offer STARTTLS the session stays
//   plain and a trace line says so; only a login over a plain session is
//   traced as a line starting with "WARNING:".
// - Nothing the client gives out (trace lines, ErrorMessage(), LastReply(),
//   ESmtpError texts) contains the password, the base64 forms of the user
//   name and password, or an AUTH payload (PLAIN, LOGIN, the CRAM answer
//   and its digest): each is shown as "********", also where the server's
//   own replies repeat them. The user name itself is shown.
// - Header values have CR and LF removed before they are written.
//
// Time-outs are measured on the clock given to the constructor (a FakeClock
// in tests); the Date header takes the time of SetClock.
//
// Not thread-safe: one thread uses one client at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "vcl/Exception.h"
#include "net/SmtpAuth.h"  // SmtpAuthType

namespace net {

enum class TlsMode {
  kIfOffered,  // STARTTLS when the server offers it (default)
  kRequired,   // fail (ESmtpError) when the server does not offer it
  kOff,        // never STARTTLS (plain session, a trace line)
};

// Transport failure; what() is the error text (see the error contract).
VCL_DECLARE_EXCEPTION(ESmtpError, vcl::Exception);

// One mail as the DATA step writes it.
struct MailMessage {
  std::string from;      // "From:" header value (name and/or address)
  std::string to;        // "To:" header value (as given, e.g. "a@x, b@y")
  std::string reply_to;  // "Reply-To:" header value; no header when empty
  std::string subject;   // "Subject:" header value
  // "Content-Type:" header value.
  std::string content_type = "text/plain; charset=utf-8";
  // The body as it goes after the header. Line ends are normalised to
  // CR LF (a lone CR or LF becomes CR LF), lines starting with "." get a
  // second "." (dot-stuffing), and a final CR LF is added when missing.
  // The bytes are not encoded otherwise: callers wanting quoted-printable
  // encode first (net/QuotedPrintable.h) and add the matching header line
  // through SetOnProcessHeader.
  std::string body;
};

class SmtpClient {
 public:
  // Called with every trace line: "> COMMAND" for what is sent, "< REPLY"
  // for each reply line (at most one reply's bounds), plus a few lines
  // about the connection (TLS, warnings). Secrets are already masked.
  using DisplayFn = std::function<void(const std::string& line)>;
  // Called by the DATA step with the header lines the client built (no
  // line ends, e.g. "Subject: x"); the callee may add, change or remove
  // lines. CR and LF are stripped from every line afterwards.
  using ProcessHeaderFn = std::function<void(std::vector<std::string>& lines)>;
  // Current time for the Date and Message-ID headers.
  using ClockFn = std::function<std::chrono::system_clock::time_point()>;

  explicit SmtpClient(plat::Clock& clock = plat::SystemClock());
  ~SmtpClient();  // closes the connection without QUIT
  SmtpClient(const SmtpClient&) = delete;
  SmtpClient& operator=(const SmtpClient&) = delete;

  // ---- settings (take effect at the next step that uses them) ----
  void SetHost(const std::string& host);
  // A number as text ("25", the default) or a service name; empty gives
  // the default.
  void SetPort(const std::string& port);
  void SetPort(int port);
  // Name sent with EHLO/HELO; empty means the local host name.
  void SetHeloName(const std::string& name);
  void SetAuthType(SmtpAuthType type);
  void SetUserName(const std::string& user);
  void SetPassword(const std::string& password);
  void SetTlsMode(TlsMode mode);
  // PEM file of trusted certificates instead of the system trust store.
  void SetCaFile(const std::string& path);
  // Bound of the connect step (default 30 s) and of the wait for each
  // reply (all its lines together), the TLS handshake and each write
  // (default 60 s).
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  void SetReplyTimeout(std::chrono::milliseconds timeout);
  // Sets both time-outs to `seconds` (values below 1 give 1 s).
  void SetTimeoutSeconds(int seconds);
  // A flag another thread sets to stop the client: once it is true, the
  // step under way ends within about 100 ms as a transport failure
  // ("Stopped on request", the connection closed) and later steps fail the
  // same way. The flag must outlive the client; nullptr: none.
  void SetStopFlag(const std::atomic<bool>* flag);
  void SetOnDisplay(DisplayFn fn);
  void SetOnProcessHeader(ProcessHeaderFn fn);
  void SetClock(ClockFn fn);

  const std::string& Host() const;
  const std::string& Port() const;

  // ---- steps ----
  // Connect and read the greeting (220). A refused greeting returns false
  // and closes the connection.
  bool Connect();
  // EHLO; when the server refuses EHLO (any 5xx), HELO. Remembers the
  // extensions of the EHLO reply (AUTH mechanisms, STARTTLS).
  bool Helo();
  // STARTTLS, TLS handshake with verification, then EHLO again. Returns
  // true without doing anything when already encrypted, and when the server
  // does not offer it and the mode is kIfOffered (after a trace line).
  bool StartTls();
  // Authenticates with the configured type; true without sending anything
  // for kNone and for kAutoSelect when the server lists no known mechanism.
  bool Auth();
  // Connect, Helo, StartTls, Auth: false (or ESmtpError) at the first step
  // that fails. A failed Open leaves the connection closed.
  bool Open();

  // Envelope sender; an empty address sends "MAIL FROM:<>". Sends RSET
  // first when an earlier transaction did not end with an accepted DATA.
  bool MailFrom(const std::string& address);
  // One envelope recipient.
  bool RcptTo(const std::string& address);
  // DATA with the headers (Date, From, To, Reply-To, Subject, Message-ID,
  // MIME-Version, Content-Type, then what SetOnProcessHeader adds) and the
  // body; true when the server accepted the mail (250).
  bool Data(const MailMessage& message);
  // MailFrom(envelope_from), RcptTo for every address, Data(message). An
  // empty recipient list fails locally ("No recipient").
  bool SendMail(const std::string& envelope_from,
                const std::vector<std::string>& recipients,
                const MailMessage& message);
  // Aborts the current transaction (RSET).
  bool Reset();
  // QUIT, waits for the reply, closes. Errors are ignored; never throws.
  // ErrorMessage(), ReplyCode() and LastReply() keep the values of the
  // step before, so a caller may quit first and report afterwards.
  void Quit();
  // Closes the connection without a word to the server.
  void Close();

  // ---- state ----
  bool Connected() const;
  bool Encrypted() const;
  // The error text of the last failed step; empty after a successful one.
  const std::string& ErrorMessage() const;
  // Number of the last reply (0 when there was none, e.g. local refusal).
  int ReplyCode() const;
  // The last complete reply line received, secrets masked.
  const std::string& LastReply() const;
  // The mechanism names of the server's "AUTH" EHLO line, upper case.
  const std::vector<std::string>& ServerAuthMechanisms() const;
  bool ServerOffersStartTls() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
