/*
 * Plays the server side of SMTP with one loopback client after another on a single thread. Serve
 * reads commands through Connection, answers them as the options say and fills a session record,
 * which other threads can see only once the session is over. Connection turns the socket layer's
 * PeerGone into SessionEnd, so the dialogue needs no check after each read or send. The mail
 * counter and the reply delay are atomic because other threads use them while a session runs.
 */
#include "testing/SmtpSink.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <utility>

#include "testing/internal/LoopbackSocket.h"
#include "testing/TestCertificate.h"
#include "vcl/StrConv.h"

namespace testing_gw {
namespace {

const char kName[] = "sink.test";

struct SessionEnd {};  // thrown when the session is over (quit, stop, error)

std::string B64Encode(const std::string& raw) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: the 9 bytes of "Username:" need 4 * 3 + 1 = 13. The returned length leaves the NUL
  // out.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), int(raw.size()));
  out.resize(size_t(n));
  return out;
}

std::string B64Decode(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return "";
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts padding as zero bytes: "YQ==" yields 3, and cutting 2 leaves "a".
  size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(size_t(n) - pad);
  return out;
}

std::string HexLower(const unsigned char* p, unsigned len) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// "MAIL FROM:<a@b> SIZE=1" -> "a@b"
std::string AngleAddress(const std::string& line) {
  size_t open = line.find('<');
  size_t close = line.find('>', open);
  // An empty sender "<>" gives "" as well, so the result does not tell it from a line without
  // brackets.
  if (open == std::string::npos || close == std::string::npos) return "";
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

// One client connection: lines in, lines out, plain or TLS, with the
// session's transcript.
class SmtpSink::Connection : public SmtpSinkPeer {
 public:
  // `session` is held by reference and must outlive the connection.
  Connection(plat::UniqueFd fd, int stop_fd, SmtpSinkSession& session)
      : peer_(std::move(fd), stop_fd), session_(session) {}

  // One reply line; with an echo set, the echo goes on a continuation line
  // before it and at its end.
  void Send(const std::string& line) {
    // With the echo "abc", "250 2.0.0 Ok" goes out as "250-abc" and then "250 2.0.0 Ok abc". The
    // line must begin with its three-digit code.
    if (!echo_.empty()) {
      SendRaw(line.substr(0, 3) + "-" + echo_ + "\r\n" + line + " " + echo_ + "\r\n");
      return;
    }
    SendRaw(line + "\r\n");
  }
  void SetEcho(const std::string& echo) { echo_ = echo; }

  void SendRaw(const std::string& wire) override {
    // Recorded before the send, so the transcript can end with a reply that the client never got.
    session_.transcript += "S: " + wire;
    Guarded([&] { peer_.Send(wire); });
  }

  void Pause(std::chrono::milliseconds pause) override {
    Guarded([&] { peer_.Pause(pause); });
  }

  std::string ReadLine() override {
    // One receive may bring several lines, since clients may pipeline, or only part of one. What
    // follows the first line end stays in buffer_ for the next call, and a partial line waits for
    // more bytes. A bare LF ends a line too.
    for (;;) {
      size_t eol = buffer_.find('\n');
      if (eol != std::string::npos) {
        std::string line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        session_.transcript += "C: " + line + "\r\n";
        return line;
      }
      Guarded([&] { peer_.ReceiveSome(buffer_); });
    }
  }

  // Server side of the handshake; false when it fails (e.g. the client
  // does not trust the certificate).
  bool StartTls(SSL_CTX* ctx) {
    // Plain text that arrived before the handshake must not be read as commands given inside TLS.
    buffer_.clear();
    return peer_.AcceptTls(ctx);
  }

 private:
  // Runs one socket step; the end of the connection ends the session.
  template <typename Step>
  void Guarded(Step step) {
    try {
      step();
    } catch (const PeerGone& gone) {
      if (gone.client_closed) session_.client_closed = true;
      throw SessionEnd{};
    }
  }

  PeerConnection peer_;
  std::string buffer_;
  std::string echo_;
  SmtpSinkSession& session_;
};

SmtpSinkScript RepliesInTurn(std::vector<std::string> replies) {
  // The script holds its own copy of the replies and starts again at the first one for each
  // session.
  return [replies](SmtpSinkPeer& peer) {
    for (size_t i = 0; i < replies.size(); ++i) {
      if (i > 0) peer.ReadLine();
      peer.SendRaw(replies[i]);
    }
    // Left only by the exception from ReadLine; until then the connection stays open and further
    // lines reach the transcript.
    for (;;) peer.ReadLine();
  };
}

SmtpSink::SmtpSink(SmtpSinkOptions options)
    : options_(std::move(options)), listener_(std::make_unique<LoopbackListener>()) {
  if (options_.offer_starttls) {
    certificate_ = std::make_unique<TestCertificate>();
    cert_pem_ = certificate_->Pem();
  }
  // Started last, because Run uses the options, the listener and the certificate at once.
  thread_ = std::thread([this] { Run(); });
}

SmtpSink::~SmtpSink() { Stop(); }

int SmtpSink::port() const { return listener_->port(); }

void SmtpSink::Stop() {
  // True on a second call, such as the destructor's after an explicit Stop().
  if (!thread_.joinable()) return;
  listener_->Stop();
  thread_.join();
  // Only after the join, as the server thread uses the listener until it ends.
  listener_->Close();
}

void SmtpSink::Run() {
  // Writing to a connection that the client has closed can raise SIGPIPE, which by default ends
  // the whole test program.
  BlockSigpipeInThisThread();
  if (options_.silent) return listener_->WaitForStop();  // connections queue, never served
  for (plat::UniqueFd fd = listener_->Accept(); fd.valid(); fd = listener_->Accept())
    Serve(std::move(fd));
}

void SmtpSink::Serve(plat::UniqueFd fd) {
  // Outside the try block, so that what was recorded survives the exception and the Connection
  // that refers to it.
  SmtpSinkSession session;
  try {
    Connection conn(std::move(fd), listener_->stop_fd(), session);
    if (options_.script) {
      options_.script(conn);
      // A script that returns ends the session by the same path as a lost connection, past the
      // dialogue below.
      throw SessionEnd{};
    }
    SmtpSinkMail mail;
    bool in_mail = false;
    std::string echo;
    // Passes an AUTH payload on; with echo_auth every later reply repeats it.
    auto payload = [&](const std::string& received) {
      if (!options_.echo_auth) return received;
      // After "YQ==" the echo is "YQ== a"; a later "Yg==" makes it "YQ== a Yg== b". It is set
      // before the payload is answered, so that very reply already carries it.
      echo += (echo.empty() ? "" : " ") + received + " " + B64Decode(received);
      conn.SetEcho(echo);
      return received;
    };
    conn.Send(std::string("220 ") + kName + " ESMTP ready");
    for (;;) {
      std::string line = conn.ReadLine();
      // Verbs match in any case. Without a blank, find gives npos and the whole line is the verb;
      // "mail FROM:<a@b>" gives "MAIL" and the argument "FROM:<a@b>".
      std::string verb = vcl::UpperCase(line.substr(0, line.find(' ')));
      std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      // A refused EHLO matches no other branch and ends at the 502 reply, after which a client can
      // fall back to HELO.
      if (verb == "EHLO" && !options_.refuse_ehlo) {
        session.helo_command = "EHLO";
        session.helo_name = arg;
        conn.Send(std::string("250-") + kName);
        conn.Send("250-PIPELINING");
        if (!options_.auth_mechanisms.empty()) {
          std::string mechs;
          for (const std::string& m : options_.auth_mechanisms) mechs += " " + m;
          conn.Send("250-AUTH" + mechs);
        }
        if (options_.offer_starttls && !session.tls) conn.Send("250-STARTTLS");
        // The blank after the code marks the last line of the reply, so this one has to come after
        // the optional lines.
        conn.Send("250 8BITMIME");
      } else if (verb == "HELO") {
        session.helo_command = "HELO";
        session.helo_name = arg;
        conn.Send(std::string("250 ") + kName);
      } else if (verb == "STARTTLS" && options_.offer_starttls && !session.tls) {
        conn.Send("220 2.0.0 Ready to start TLS");
        // After a failed handshake the stream cannot go on as plain SMTP, so the session ends with
        // `tls` still false.
        if (!conn.StartTls(certificate_->ServerContext())) break;
        session.tls = true;
        // From here on it names only a greeting made inside TLS, so a test can tell whether the
        // client greeted again.
        session.helo_command.clear();
      } else if (verb == "AUTH") {
        std::string mech = vcl::UpperCase(arg.substr(0, arg.find(' ')));
        std::string initial = arg.find(' ') == std::string::npos ? "" : arg.substr(arg.find(' ') + 1);
        session.auth_mechanism = mech;
        std::string user, password;
        bool ok = true;
        if (mech == "PLAIN") {
          // The payload may come on the AUTH line itself or as the answer to an empty challenge.
          if (initial.empty()) {
            conn.Send("334 ");
            initial = conn.ReadLine();
          }
          payload(initial);
          std::string raw = B64Decode(initial);
          // The decoded form is identity, NUL, user, NUL, password. For "\0ann\0pw", first is 0
          // and second is 4, which gives "ann" and "pw"; the identity is ignored. Fewer than two
          // NULs make the login fail.
          size_t first = raw.find('\0');
          size_t second = first == std::string::npos ? first : raw.find('\0', first + 1);
          if (second == std::string::npos) {
            ok = false;
          } else {
            user = raw.substr(first + 1, second - first - 1);
            password = raw.substr(second + 1);
          }
        } else if (mech == "LOGIN") {
          conn.Send("334 " + B64Encode("Username:"));
          user = B64Decode(payload(conn.ReadLine()));
          conn.Send("334 " + B64Encode("Password:"));
          password = B64Decode(payload(conn.ReadLine()));
        } else if (mech == "CRAM-MD5" || mech == "CRAM-SHA1") {
          std::string challenge = "<12345.67890@sink.test>";
          conn.Send("334 " + B64Encode(challenge));
          std::string answer = B64Decode(payload(conn.ReadLine()));
          // The hex digest has no blank, so the last one is the separator even if the user name
          // contains blanks.
          size_t blank = answer.rfind(' ');
          user = blank == std::string::npos ? "" : answer.substr(0, blank);
          unsigned char mac[EVP_MAX_MD_SIZE];
          unsigned len = 0;
          HMAC(mech == "CRAM-MD5" ? EVP_md5() : EVP_sha1(), options_.password.data(),
               int(options_.password.size()),
               reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), mac,
               &len);
          // The client sends a keyed digest instead of the password, so the check recomputes it
          // from options_.password. It has to match even when options_.user is empty. The password
          // recorded afterwards is the configured one, not one received.
          ok = blank != std::string::npos && answer.substr(blank + 1) == HexLower(mac, len);
          password = ok ? options_.password : "";
        } else {
          conn.Send("504 5.5.4 Unrecognized authentication type");
          // Skips the recording below: auth_mechanism already holds the unknown name, while user,
          // password and result stay as an earlier AUTH left them.
          continue;
        }
        session.auth_user = user;
        session.auth_password = password;
        ok = ok && !options_.refuse_auth &&
             (options_.user.empty() ||
              (user == options_.user && password == options_.password));
        session.authenticated = ok;
        conn.Send(ok ? "235 2.7.0 Authentication successful"
                     : "535 5.7.8 Error: authentication failed");
      } else if (verb == "MAIL") {
        // Neither a greeting nor a login is demanded first; a test that cares looks at the
        // session's fields. A repeated MAIL drops the recipients collected so far.
        mail = SmtpSinkMail{AngleAddress(line), {}, ""};
        in_mail = true;
        conn.Send("250 2.1.0 Ok");
      } else if (verb == "RCPT" && in_mail) {
        std::string to = AngleAddress(line);
        if (!options_.refuse_rcpt.empty() && to == options_.refuse_rcpt) {
          conn.Send("550 5.1.1 <" + to + ">: Recipient address rejected: User unknown");
        } else {
          mail.rcpts.push_back(to);
          conn.Send("250 2.1.5 Ok");
        }
      } else if (verb == "DATA" && in_mail && !mail.rcpts.empty()) {
        conn.Send("354 End data with <CR><LF>.<CR><LF>");
        for (std::string data_line = conn.ReadLine(); data_line != ".";
             data_line = conn.ReadLine()) {
          // Senders double a leading dot, so "..x" is stored as ".x". The lone "." that ends the
          // data has already stopped the loop.
          if (data_line.starts_with(".")) data_line.erase(0, 1);
          mail.data += data_line + "\r\n";
        }
        in_mail = false;
        // With any other reply code the mail is neither recorded nor counted.
        if (options_.data_reply_code == 250) {
          session.mails.push_back(mail);
          // Counted separately because the session's own list is not visible to tests before the
          // session ends.
          ++mails_accepted_;
        }
        if (const long long delay = data_reply_delay_ms_.load(); delay > 0)
          conn.Pause(std::chrono::milliseconds(delay));
        conn.Send(std::to_string(options_.data_reply_code) + " " + options_.data_reply_text);
      } else if (verb == "RSET") {
        in_mail = false;
        conn.Send("250 2.0.0 Ok");
      } else if (verb == "NOOP") {
        conn.Send("250 2.0.0 Ok");
      } else if (verb == "QUIT") {
        session.quit = true;
        conn.Send("221 2.0.0 Bye");
        break;
      } else if (verb == "DATA" || verb == "RCPT") {
        // Reached when the conditions above did not hold: RCPT without MAIL, or DATA without an
        // accepted recipient.
        conn.Send("503 5.5.1 Error: bad sequence of commands");
      } else {
        conn.Send("502 5.5.2 Error: command not recognized");
      }
    }
  } catch (const SessionEnd&) {
    // client went away, idle too long, or Stop()
  }
  // Runs after the connection object is gone, so a client may see the close before the session is
  // listed; tests call WaitForSessions first.
  sessions_.Add(std::move(session));
}

}  // namespace testing_gw
