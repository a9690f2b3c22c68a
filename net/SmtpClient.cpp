/*
 * Drives an SMTP session over one socket stream: greeting, EHLO, optional STARTTLS and login, then
 * mails. The public methods run their steps through a common guard, which turns connection and
 * reply failures into ESmtpError and closes the stream, while a plain refusal by the server
 * returns false and normally leaves the session open. Settings outlive a session; what the server
 * announced is dropped when the session ends. Text sent to the display handler is masked first.
 * The steps build on each other, so they must run in the order connect, greet, encrypt, log in,
 * send.
 */
#include "net/SmtpClient.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>

#include "net/Base64.h"
#include "net/SecretMask.h"
#include "net/SmtpAuth.h"
#include "net/SmtpReply.h"
#include "net/SmtpText.h"
#include "net/SocketStream.h"

namespace net {
namespace {

// A base64 form with and without its "=" padding, as a server that repeats
// the payload may drop the padding.
void AddBase64Secret(std::vector<std::string>& secrets, const std::string& base64) {
  secrets.push_back(base64);
  // "YQ==" is stored as "YQ==" and "YQ". Without padding find gives npos and the same text is
  // stored twice, which does not change the masking.
  secrets.push_back(base64.substr(0, base64.find('=')));
}

std::string LocalHostName() {
  // Zeroed and passed one byte short, so the name stays terminated even if the system cuts it.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "localhost";
  return buf;
}

}  // namespace

struct SmtpClient::Impl {
  explicit Impl(plat::Clock& deadline_clock) : stream(deadline_clock) {}

  // settings
  std::string host;
  std::string port = "25";
  std::string helo_name;
  SmtpAuthType auth_type = SmtpAuthType::kNone;
  std::string user;
  std::string password;
  TlsMode tls_mode = TlsMode::kIfOffered;
  std::string ca_file;
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds reply_timeout{60000};
  DisplayFn on_display;
  ProcessHeaderFn on_process_header;
  ClockFn clock = [] { return std::chrono::system_clock::now(); };

  // session
  SocketStream stream;
  bool greeted = false;    // EHLO or HELO accepted
  bool transaction_open = false;  // MAIL sent, not ended by DATA or RSET
  // Filled from the EHLO reply, so it is empty before the greeting and after a HELO.
  std::vector<std::string> auth_mechanisms;
  bool offers_starttls = false;
  std::string error;
  // 0 when the last failure came from this side or from the connection instead of a server reply.
  int reply_code = 0;
  std::string last_reply;
  // AUTH payloads that only exist during a login (the CRAM answer).
  std::vector<std::string> session_secrets;

  // Everything the login may put on the wire or a server may repeat.
  std::vector<std::string> Secrets() const {
    std::vector<std::string> secrets = session_secrets;
    if (!password.empty()) {
      secrets.push_back(password);
      AddBase64Secret(secrets, Base64Encode(password));
    }
    if (!user.empty()) AddBase64Secret(secrets, Base64Encode(user));
    // The PLAIN payload holds both values, so either one being set is enough to make it worth
    // hiding.
    if (!user.empty() || !password.empty())
      AddBase64Secret(secrets, SmtpPlainResponse(user, password));
    return secrets;
  }
  // The list is rebuilt on each call, so a changed password is masked from the next line on.
  std::string Masked(const std::string& text) const { return MaskSecrets(text, Secrets()); }

  void Trace(const std::string& line) {
    if (on_display) on_display(Masked(line));
  }

  // Forgets what the server announced but keeps the error, the reply code and the last reply, so
  // callers can still read how the session ended. session_secrets stays too, since later text may
  // still need masking.
  void ResetSession() {
    greeted = false;
    transaction_open = false;
    auth_mechanisms.clear();
    offers_starttls = false;
  }

  // Runs `step`. A failure of the connection or of the server's reply
  // becomes ESmtpError; any exception closes the connection first, since
  // the dialogue stopped at an unknown point.
  template <typename Fn>
  bool Guard(Fn step) {
    try {
      // A step that succeeds therefore leaves ErrorMessage() empty.
      error.clear();
      return step();
    } catch (const ESocketError& e) {
      // Fail throws from inside this handler, so its ESmtpError is not caught by the catch-all
      // below.
      Fail(e.what());
    } catch (const ESmtpReplyError& e) {
      Fail(e.what());
    } catch (...) {
      // Any other exception, such as one from a caller's handler, gets the same cleanup but passes
      // on unchanged.
      ResetSession();
      stream.Close();
      throw;
    }
  }

  // Closes the stream before tracing, so the connection is already gone if the display handler
  // throws. The code of 0 tells a broken connection from a refusal by the server.
  [[noreturn]] void Fail(const std::string& what) {
    error = Masked(what);
    reply_code = 0;
    ResetSession();
    stream.Close();
    // Not "ERROR: ": the gateways turn such log lines into error mail, and
    // a mail about the mail server failing cannot go out either.
    Trace("Connection failed: " + error);
    throw ESmtpError(error);
  }

  // For a precondition that failed on this side: the connection stays as it is, and the code is 0
  // because no server reply stands behind the error.
  bool LocalFailure(const std::string& message) {
    error = message;
    reply_code = 0;
    return false;
  }

  // The server answered, but not with the wanted code. reply_code keeps its answer: a 550 to RCPT
  // TO returns false with ReplyCode() 550 and the reply's last line as the error.
  bool Refused() {
    error = last_reply;
    return false;
  }

  // `shown` is what the trace gets in place of `command`, so a login payload never has to reach
  // the display handler.
  void Send(const std::string& command, const std::string& shown) {
    Trace("> " + shown);
    stream.Write(command + "\r\n", reply_timeout);
  }
  void Send(const std::string& command) { Send(command, command); }

  // One reply within one deadline, however many lines it has.
  SmtpReply ReadReply() {
    const uint64_t deadline = stream.DeadlineAfter(reply_timeout);
    SmtpReplyReader reader;
    for (bool complete = false; !complete;) {
      std::string line = stream.ReadLine(deadline, kSmtpMaxReplyLineBytes);
      complete = reader.Add(line);
      Trace("< " + line);
    }
    // Set only once the whole reply is in; of several lines, the last one is kept as the text.
    reply_code = reader.reply().code;
    last_reply = Masked(reader.reply().lines.back());
    return reader.reply();
  }

  // Sends a command and reads its reply; true when the code is `expected`.
  bool Command(const std::string& command, int expected, const std::string& shown) {
    Send(command, shown);
    // Refused() always returns false, so the error is recorded only when the code differs.
    return ReadReply().code == expected || Refused();
  }
  bool Command(const std::string& command, int expected) {
    return Command(command, expected, command);
  }

  std::string HeloName() const {
    // The name goes into a command line and into the Message-ID, where a line break would start a
    // new line.
    std::string name = StripLineBreaks(helo_name);
    return name.empty() ? LocalHostName() : name;
  }

  // Greets the server and records its extensions. A 5xx answer such as 502 means EHLO is not
  // accepted, and HELO is tried instead; any other code, such as 421, is a refusal.
  bool Ehlo() {
    Send("EHLO " + HeloName());
    SmtpReply reply = ReadReply();
    if (reply.code == 250) {
      SmtpExtensions extensions = ReadEhloExtensions(reply);
      auth_mechanisms = std::move(extensions.auth_mechanisms);
      offers_starttls = extensions.starttls;
      greeted = true;
      return true;
    }
    if (reply.code < 500 || reply.code > 599) return Refused();
    // HELO lists no extensions. With these emptied, StartTls sees no offer and automatic selection
    // finds no mechanism.
    auth_mechanisms.clear();
    offers_starttls = false;
    if (!Command("HELO " + HeloName(), 250)) return false;
    greeted = true;
    return true;
  }

  // Runs one login dialogue; 235 is the server's acceptance. PLAIN sends everything in one
  // command, LOGIN answers two 334 prompts with user and password, and the CRAM types answer one
  // 334 challenge with a keyed hash, so the password itself is not sent.
  bool AuthExchange(SmtpAuthType type) {
    const std::string name = SmtpAuthMechanismName(type);
    if (type == SmtpAuthType::kPlain) {
      return Command("AUTH PLAIN " + SmtpPlainResponse(user, password), 235,
                     std::string("AUTH PLAIN ") + kSecretMask);
    }
    Send("AUTH " + name);
    SmtpReply challenge = ReadReply();
    if (challenge.code != 334) return Refused();
    if (type == SmtpAuthType::kLogin) {
      if (!Command(Base64Encode(user), 334, kSecretMask)) return false;
      return Command(Base64Encode(password), 235, kSecretMask);
    }
    const std::string answer =
        SmtpCramResponse(type, user, password, challenge.Text(challenge.lines.size() - 1));
    // Registered before the answer goes out, so a reply that repeats it is already masked.
    AddBase64Secret(session_secrets, answer);
    // The digest alone, as a server may repeat the decoded answer.
    const std::string decoded = Base64Decode(answer);
    // The decoded answer is the user, a blank and the hex digest. Searching from the end is right
    // even for a user name with blanks, since hex digits contain none.
    session_secrets.push_back(decoded.substr(decoded.rfind(' ') + 1));
    return Command(answer, 235, kSecretMask);
  }

  std::vector<std::string> HeaderLines(const MailMessage& m) {
    // Shared by all clients in the process and atomic, so two mails built in the same second on
    // different threads still get different Message-IDs.
    static std::atomic<unsigned> counter{0};
    auto now = clock();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    char stamp[32];
    std::tm tm = {};
    // UTC, written into a local struct, unlike gmtime, whose shared buffer another thread could
    // overwrite.
    gmtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    std::vector<std::string> lines;
    lines.push_back("Date: " + FormatMailDate(now));
    lines.push_back("From: " + m.from);
    lines.push_back("To: " + m.to);
    if (!m.reply_to.empty()) lines.push_back("Reply-To: " + m.reply_to);
    lines.push_back("Subject: " + m.subject);
    lines.push_back("Message-ID: <" + std::string(stamp) + "." + std::to_string(getpid()) +
                    "." + std::to_string(++counter) + "@" + HeloName() + ">");
    lines.push_back("MIME-Version: 1.0");
    lines.push_back("Content-Type: " + m.content_type);
    // Runs after all the standard lines are in place; MessageText cleans the lines afterwards, so
    // what the handler leaves in them is cleaned too.
    if (on_process_header) on_process_header(lines);
    return lines;
  }

  std::string MessageText(const MailMessage& m) {
    std::string text;
    for (const std::string& line : HeaderLines(m)) {
      // Keeps a line break inside a subject or an address from starting a header line of its own.
      std::string clean = StripLineBreaks(line);
      if (clean.empty()) continue;  // an empty line would end the header early
      text += clean + "\r\n";
    }
    // The empty line that separates the header from the body.
    text += "\r\n";
    text += PrepareDataBody(m.body);
    return text;
  }
};

// This clock measures the stream's deadlines; the time written into mails comes from SetClock.
SmtpClient::SmtpClient(plat::Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}
SmtpClient::~SmtpClient() = default;

void SmtpClient::SetHost(const std::string& host) { impl_->host = host; }
void SmtpClient::SetPort(const std::string& port) {
  impl_->port = port.empty() ? "25" : port;
}
void SmtpClient::SetPort(int port) { impl_->port = std::to_string(port); }
void SmtpClient::SetHeloName(const std::string& name) { impl_->helo_name = name; }
void SmtpClient::SetAuthType(SmtpAuthType type) { impl_->auth_type = type; }
void SmtpClient::SetUserName(const std::string& user) { impl_->user = user; }
void SmtpClient::SetPassword(const std::string& password) { impl_->password = password; }
void SmtpClient::SetTlsMode(TlsMode mode) { impl_->tls_mode = mode; }
void SmtpClient::SetCaFile(const std::string& path) { impl_->ca_file = path; }
void SmtpClient::SetConnectTimeout(std::chrono::milliseconds t) { impl_->connect_timeout = t; }
void SmtpClient::SetReplyTimeout(std::chrono::milliseconds t) { impl_->reply_timeout = t; }
void SmtpClient::SetTimeoutSeconds(int seconds) {
  // 0 and negative values become one second, for connecting and for replies alike.
  std::chrono::milliseconds t = std::chrono::seconds(std::max(seconds, 1));
  impl_->connect_timeout = t;
  impl_->reply_timeout = t;
}
void SmtpClient::SetStopFlag(const std::atomic<bool>* flag) { impl_->stream.SetStopFlag(flag); }
void SmtpClient::SetOnDisplay(DisplayFn fn) { impl_->on_display = std::move(fn); }
void SmtpClient::SetOnProcessHeader(ProcessHeaderFn fn) {
  impl_->on_process_header = std::move(fn);
}
// Supplies the time for the Date and Message-ID lines only; it has no effect on time-outs.
void SmtpClient::SetClock(ClockFn fn) { impl_->clock = std::move(fn); }

const std::string& SmtpClient::Host() const { return impl_->host; }
const std::string& SmtpClient::Port() const { return impl_->port; }

bool SmtpClient::Connect() {
  Impl& d = *impl_;
  return d.Guard([&] {
    d.ResetSession();
    d.last_reply.clear();
    // Secrets of an earlier login are dropped only here, so they stay masked through the end of
    // their own session.
    d.session_secrets.clear();
    d.Trace("Connecting to " + d.host + ":" + d.port);
    d.stream.Connect(d.host, d.port, d.connect_timeout);
    if (d.ReadReply().code == 220) return true;
    // A greeting other than 220 ends the connection, yet the server's code and text remain
    // readable. Open's later Quit then finds the stream closed and sends nothing.
    d.stream.Close();
    return d.Refused();
  });
}

bool SmtpClient::Helo() {
  Impl& d = *impl_;
  return d.Guard([&] {
    if (!d.stream.IsOpen()) return d.LocalFailure("Not connected");
    return d.Ehlo();
  });
}

// True does not mean encrypted: with TLS off, or not offered and not required, the session goes on
// in plain text. Encrypted() tells which case it is.
bool SmtpClient::StartTls() {
  Impl& d = *impl_;
  return d.Guard([&] {
    if (!d.stream.IsOpen()) return d.LocalFailure("Not connected");
    if (d.stream.IsTls()) return true;
    if (d.tls_mode == TlsMode::kOff) {
      d.Trace("TLS is switched off; the session is not encrypted");
      return true;
    }
    if (!d.offers_starttls) {
      if (d.tls_mode == TlsMode::kRequired)
        throw ESocketError("The server does not offer STARTTLS");
      // Only a login over the plain session is worth a warning (Auth).
      d.Trace("The server does not offer STARTTLS; the session is not encrypted");
      return true;
    }
    // Once STARTTLS is offered, a refusal fails the step even with kIfOffered; there is no silent
    // return to plain text.
    if (!d.Command("STARTTLS", 220)) return false;
    d.stream.StartTls(d.host, d.ca_file, d.reply_timeout);
    d.Trace("TLS session: " + d.stream.TlsDescription());
    // What the server announced before encryption could have been altered on the way and may
    // differ now, so it is dropped and EHLO is sent again.
    d.ResetSession();
    return d.Ehlo();
  });
}

bool SmtpClient::Auth() {
  Impl& d = *impl_;
  return d.Guard([&] {
    // Checked before the connection, so a client without a login passes this step in any state.
    if (d.auth_type == SmtpAuthType::kNone) return true;
    if (!d.stream.IsOpen() || !d.greeted) return d.LocalFailure("Not connected");
    SmtpAuthType type = ChooseSmtpAuth(d.auth_type, d.auth_mechanisms);
    // Only automatic selection gets here, as a configured kNone has already returned.
    if (type == SmtpAuthType::kNone) {
      d.Trace("No supported AUTH mechanism offered; continuing without login");
      return true;
    }
    if (!d.stream.IsTls())
      d.Trace("WARNING: logging in over an unencrypted connection");
    return d.AuthExchange(type);
  });
}

bool SmtpClient::Open() {
  // The order matters: the offer of STARTTLS comes from the greeting, and the login comes last so
  // that it is encrypted when TLS is available. && stops at the first step that returns false.
  bool ok = Connect() && Helo() && StartTls() && Auth();
  // Reached only on a refusal or local failure; an exception leaves Open with the stream already
  // closed by Guard. Quit keeps the error readable.
  if (!ok) Quit();
  return ok;
}

bool SmtpClient::MailFrom(const std::string& address) {
  Impl& d = *impl_;
  return d.Guard([&] {
    // The address is put into the command as it stands, so it is checked before anything is sent.
    if (!IsSafeEnvelopeAddress(address))
      return d.LocalFailure("Invalid sender address: " + StripLineBreaks(address));
    if (!d.stream.IsOpen() || !d.greeted) return d.LocalFailure("Not connected");
    // A transaction left over from a mail that failed midway is ended first, since a server does
    // not accept a second MAIL inside one.
    if (d.transaction_open) {
      if (!d.Command("RSET", 250)) return false;
      d.transaction_open = false;
    }
    // Set before the command goes out, so even after a refused MAIL the next call starts with
    // RSET.
    d.transaction_open = true;
    return d.Command("MAIL FROM:<" + address + ">", 250);
  });
}

bool SmtpClient::RcptTo(const std::string& address) {
  Impl& d = *impl_;
  return d.Guard([&] {
    if (address.empty() || !IsSafeEnvelopeAddress(address))
      return d.LocalFailure("Invalid recipient address: " + StripLineBreaks(address));
    if (!d.stream.IsOpen() || !d.transaction_open) return d.LocalFailure("No MAIL FROM");
    d.Send("RCPT TO:<" + address + ">");
    int code = d.ReadReply().code;
    // 251 also counts as accepted: the user is not local, but the server will forward. Command
    // takes just one expected code, hence the separate send and read.
    return code == 250 || code == 251 || d.Refused();
  });
}

bool SmtpClient::Data(const MailMessage& message) {
  Impl& d = *impl_;
  return d.Guard([&] {
    if (!d.stream.IsOpen() || !d.transaction_open) return d.LocalFailure("No MAIL FROM");
    // Built before DATA is sent, so an exception from the header handler cannot strike while the
    // server is waiting for message text.
    std::string text = d.MessageText(message);
    if (!d.Command("DATA", 354)) return false;
    // The trace gets the size only, not the content of the mail.
    d.Trace("> [message: " + std::to_string(text.size()) + " bytes]");
    d.stream.Write(text, d.reply_timeout);
    // The lone "." ends the message only at the start of a line, so the text before it has to end
    // with CR LF. If the server refuses here, the transaction still counts as open and the next
    // MailFrom sends RSET.
    if (!d.Command(".", 250)) return false;
    d.transaction_open = false;
    return true;
  });
}

// Sends one mail to all recipients or to none. Every address is checked before the first command,
// so a bad third recipient is found without a transaction having been started.
bool SmtpClient::SendMail(const std::string& envelope_from,
                          const std::vector<std::string>& recipients,
                          const MailMessage& message) {
  Impl& d = *impl_;
  if (recipients.empty()) return d.LocalFailure("No recipient");
  if (!IsSafeEnvelopeAddress(envelope_from))
    return d.LocalFailure("Invalid sender address: " + StripLineBreaks(envelope_from));
  for (const std::string& r : recipients) {
    if (r.empty() || !IsSafeEnvelopeAddress(r))
      return d.LocalFailure("Invalid recipient address: " + StripLineBreaks(r));
  }
  if (!MailFrom(envelope_from)) return false;
  for (const std::string& r : recipients) {
    // One refused recipient gives up the whole mail before DATA, so nobody receives it; the open
    // transaction is cleared by the next MailFrom or by Reset.
    if (!RcptTo(r)) return false;
  }
  return Data(message);
}

bool SmtpClient::Reset() {
  Impl& d = *impl_;
  return d.Guard([&] {
    if (!d.stream.IsOpen()) return d.LocalFailure("Not connected");
    if (!d.Command("RSET", 250)) return false;
    d.transaction_open = false;
    return true;
  });
}

void SmtpClient::Quit() {
  Impl& d = *impl_;
  // The outcome of the last real step stays readable after QUIT.
  const std::string error = d.error, last_reply = d.last_reply;
  // Reading the answer to QUIT overwrites the code and the last reply, hence the copies that are
  // put back at the end.
  const int reply_code = d.reply_code;
  if (d.stream.IsOpen()) {
    // Runs without Guard, whose failure path would trace an error and throw; a server that has
    // already gone away is no failure here.
    try {
      d.Send("QUIT");
      d.ReadReply();
    } catch (const std::exception&) {
      // the connection ends either way
    }
  }
  Close();
  d.error = error;
  d.last_reply = last_reply;
  d.reply_code = reply_code;
}

// Drops the connection without a QUIT. The error and the last reply are kept.
void SmtpClient::Close() {
  impl_->stream.Close();
  impl_->ResetSession();
}

bool SmtpClient::Connected() const { return impl_->stream.IsOpen(); }
bool SmtpClient::Encrypted() const { return impl_->stream.IsTls(); }
const std::string& SmtpClient::ErrorMessage() const { return impl_->error; }
int SmtpClient::ReplyCode() const { return impl_->reply_code; }
const std::string& SmtpClient::LastReply() const { return impl_->last_reply; }
const std::vector<std::string>& SmtpClient::ServerAuthMechanisms() const {
  // A reference to the live list: it changes with the next greeting and is emptied by Close.
  return impl_->auth_mechanisms;
}
bool SmtpClient::ServerOffersStartTls() const { return impl_->offers_starttls; }

}  // namespace net
