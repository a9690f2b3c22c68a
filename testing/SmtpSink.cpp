#include "testing/SmtpSink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace testing_gw {
namespace {

constexpr int kIdleMillis = 10000;   // a silent client is dropped after this
constexpr int kSliceMillis = 100;    // how often a wait looks at Stop()
const char kName[] = "sink.test";

struct SessionEnd {};  // thrown when the session is over (quit, stop, error)

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string B64Encode(const std::string& raw) {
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
  if (open == std::string::npos || close == std::string::npos) return "";
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

struct SmtpSink::TlsState {
  SSL_CTX* ctx = nullptr;
  ~TlsState() { SSL_CTX_free(ctx); }
};

// One client connection: lines in, lines out, plain or TLS, every wait
// bounded and ended by Stop().
class SmtpSink::Connection : public SmtpSinkPeer {
 public:
  Connection(plat::UniqueFd fd, int wake_fd, SmtpSinkSession& session)
      : fd_(std::move(fd)), wake_fd_(wake_fd), session_(session) {}
  ~Connection() override { SSL_free(ssl_); }

  // One reply line; with an echo set, the echo goes on a continuation line
  // before it and at its end.
  void Send(const std::string& line) {
    if (!echo_.empty()) {
      SendRaw(line.substr(0, 3) + "-" + echo_ + "\r\n" + line + " " + echo_ + "\r\n");
      return;
    }
    SendRaw(line + "\r\n");
  }
  void SetEcho(const std::string& echo) { echo_ = echo; }

  void SendRaw(const std::string& wire) override {
    session_.transcript += "S: " + wire;
    size_t done = 0;
    while (done < wire.size()) {
      WaitFor(POLLOUT);
      ssize_t n = ssl_ ? SSL_write(ssl_, wire.data() + done, int(wire.size() - done))
                       : send(fd_.get(), wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw SessionEnd{};
      done += size_t(n);
    }
  }

  void Pause(std::chrono::milliseconds pause) override {
    pollfd p = {wake_fd_, POLLIN, 0};
    if (poll(&p, 1, int(pause.count())) != 0) throw SessionEnd{};
  }

  std::string ReadLine() override {
    for (;;) {
      size_t eol = buffer_.find('\n');
      if (eol != std::string::npos) {
        std::string line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        session_.transcript += "C: " + line + "\r\n";
        return line;
      }
      char buf[4096];
      if (!ssl_ || SSL_pending(ssl_) == 0) WaitFor(POLLIN);
      ssize_t n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : recv(fd_.get(), buf, sizeof buf, 0);
      if (n == 0) session_.client_closed = true;
      if (n <= 0) throw SessionEnd{};
      buffer_.append(buf, size_t(n));
    }
  }

  // Server side of the handshake; false when it fails (e.g. the client
  // does not trust the certificate).
  bool StartTls(SSL_CTX* ctx) {
    buffer_.clear();
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_.get());
    fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
    for (;;) {
      int rc = SSL_accept(ssl_);
      if (rc == 1) break;
      int e = SSL_get_error(ssl_, rc);
      if (e == SSL_ERROR_WANT_READ) {
        WaitFor(POLLIN);
      } else if (e == SSL_ERROR_WANT_WRITE) {
        WaitFor(POLLOUT);
      } else {
        return false;
      }
    }
    fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
    return true;
  }

 private:
  // Waits for `events` on the client socket; ends the session on Stop()
  // or after the idle limit.
  void WaitFor(short events) {
    for (int waited = 0; waited < kIdleMillis; waited += kSliceMillis) {
      pollfd p[2] = {{fd_.get(), events, 0}, {wake_fd_, POLLIN, 0}};
      int rc = poll(p, 2, kSliceMillis);
      if (rc < 0 && errno != EINTR) throw SessionEnd{};
      if (p[1].revents) throw SessionEnd{};
      if (p[0].revents) return;
    }
    throw SessionEnd{};
  }

  plat::UniqueFd fd_;
  int wake_fd_;  // SmtpSink's, readable once it stops
  SSL* ssl_ = nullptr;
  std::string buffer_;
  std::string echo_;
  SmtpSinkSession& session_;
};

SmtpSinkScript RepliesInTurn(std::vector<std::string> replies) {
  return [replies](SmtpSinkPeer& peer) {
    for (size_t i = 0; i < replies.size(); ++i) {
      if (i > 0) peer.ReadLine();
      peer.SendRaw(replies[i]);
    }
    for (;;) peer.ReadLine();
  };
}

SmtpSink::SmtpSink(SmtpSinkOptions options) : options_(std::move(options)) {
  if (options_.offer_starttls) MakeCertificate();
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  wake_read_.Reset(wake[0]);
  wake_write_.Reset(wake[1]);
  listen_fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (!listen_fd_.valid() || bind(listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(listen_fd_.get(), 8) != 0 ||
      getsockname(listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("SmtpSink cannot listen");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
}

SmtpSink::~SmtpSink() { Stop(); }

void SmtpSink::Stop() {
  if (!thread_.joinable()) return;
  char c = 1;
  (void)!write(wake_write_.get(), &c, 1);
  thread_.join();
  listen_fd_.Reset();
}

bool SmtpSink::WaitForSessions(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_.wait_for(lock, timeout, [&] { return sessions_.size() >= count; });
}

std::vector<SmtpSinkSession> SmtpSink::Sessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

void SmtpSink::Run() {
  for (;;) {
    pollfd p[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (options_.silent) p[0].events = 0;  // connections queue, never served
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    plat::UniqueFd fd(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (fd.valid()) Serve(std::move(fd));
  }
}

void SmtpSink::Serve(plat::UniqueFd fd) {
  SmtpSinkSession session;
  try {
    Connection conn(std::move(fd), wake_read_.get(), session);
    if (options_.script) {
      options_.script(conn);
      throw SessionEnd{};
    }
    SmtpSinkMail mail;
    bool in_mail = false;
    std::string echo;
    // Passes an AUTH payload on; with echo_auth every later reply repeats it.
    auto payload = [&](const std::string& received) {
      if (!options_.echo_auth) return received;
      echo += (echo.empty() ? "" : " ") + received + " " + B64Decode(received);
      conn.SetEcho(echo);
      return received;
    };
    conn.Send(std::string("220 ") + kName + " ESMTP ready");
    for (;;) {
      std::string line = conn.ReadLine();
      std::string verb = Upper(line.substr(0, line.find(' ')));
      std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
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
        conn.Send("250 8BITMIME");
      } else if (verb == "HELO") {
        session.helo_command = "HELO";
        session.helo_name = arg;
        conn.Send(std::string("250 ") + kName);
      } else if (verb == "STARTTLS" && options_.offer_starttls && !session.tls) {
        conn.Send("220 2.0.0 Ready to start TLS");
        if (!conn.StartTls(tls_->ctx)) break;
        session.tls = true;
        session.helo_command.clear();
      } else if (verb == "AUTH") {
        std::string mech = Upper(arg.substr(0, arg.find(' ')));
        std::string initial = arg.find(' ') == std::string::npos ? "" : arg.substr(arg.find(' ') + 1);
        session.auth_mechanism = mech;
        std::string user, password;
        bool ok = true;
        if (mech == "PLAIN") {
          if (initial.empty()) {
            conn.Send("334 ");
            initial = conn.ReadLine();
          }
          payload(initial);
          std::string raw = B64Decode(initial);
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
          size_t blank = answer.rfind(' ');
          user = blank == std::string::npos ? "" : answer.substr(0, blank);
          unsigned char mac[EVP_MAX_MD_SIZE];
          unsigned len = 0;
          HMAC(mech == "CRAM-MD5" ? EVP_md5() : EVP_sha1(), options_.password.data(),
               int(options_.password.size()),
               reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), mac,
               &len);
          ok = blank != std::string::npos && answer.substr(blank + 1) == HexLower(mac, len);
          password = ok ? options_.password : "";
        } else {
          conn.Send("504 5.5.4 Unrecognized authentication type");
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
          if (data_line.starts_with(".")) data_line.erase(0, 1);
          mail.data += data_line + "\r\n";
        }
        in_mail = false;
        if (options_.data_reply_code == 250) session.mails.push_back(mail);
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
        conn.Send("503 5.5.1 Error: bad sequence of commands");
      } else {
        conn.Send("502 5.5.2 Error: command not recognized");
      }
    }
  } catch (const SessionEnd&) {
    // client went away, idle too long, or Stop()
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.push_back(std::move(session));
  ended_.notify_all();
}

void SmtpSink::MakeCertificate() {
  tls_ = std::make_unique<TlsState>();
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("SmtpSink: key generation failed");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name,
                                            "IP:127.0.0.1,DNS:localhost");
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  if (X509_sign(cert, key, EVP_sha256()) == 0)
    throw std::runtime_error("SmtpSink: certificate signing failed");

  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  cert_pem_.assign(data, size_t(len));
  BIO_free(bio);

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(tls_->ctx, cert);
  SSL_CTX_use_PrivateKey(tls_->ctx, key);
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace testing_gw
