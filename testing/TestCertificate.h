// A key and a self-signed certificate made at run time for the loopback
// peers' TLS, with a server context that presents them. Clients trust it
// by loading Pem() as their only trusted certificate.
#pragma once

#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace testing_gw {

struct TestCertificateOptions {
  // Subject alternative names: IP addresses ("127.0.0.1") or DNS names.
  std::vector<std::string> names = {"127.0.0.1", "localhost"};
  // Valid from 48 hours ago until 24 hours ago instead of from an hour ago
  // for a day.
  bool expired = false;
};

class TestCertificate {
 public:
  // Throws std::runtime_error when OpenSSL fails.
  explicit TestCertificate(const TestCertificateOptions& options = {});
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  const std::string& Pem() const { return pem_; }
  // Owned here; valid as long as this object.
  SSL_CTX* ServerContext() const { return ctx_; }

 private:
  std::string pem_;
  SSL_CTX* ctx_ = nullptr;
};

}  // namespace testing_gw
