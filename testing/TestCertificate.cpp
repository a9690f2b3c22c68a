/*
 * Makes a fresh P-256 key and a certificate signed with that same key, all in memory. The
 * certificate's fields must be complete before it is signed, and the PEM text and the server
 * context are taken from the signed result. Only that text and the context outlive the
 * constructor.
 */
#include "testing/TestCertificate.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testing_gw {
namespace {

// The buffer has 16 bytes because an IPv6 address needs that many.
bool IsIpAddress(const std::string& name) {
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

std::string SubjectAltNames(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names)
    list += (list.empty() ? "" : ",") + std::string(IsIpAddress(name) ? "IP:" : "DNS:") + name;
  return list;
}

void AddSubjectAltNames(X509* cert, const std::vector<std::string>& names) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* san =
      X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, SubjectAltNames(names).c_str());
  if (!san) throw std::runtime_error("TestCertificate: bad subject alternative names");
  // X509_add_ext stores a copy, so the extension is still freed here.
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
}

std::string PemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO and has no terminating NUL, so it is copied by length before the
  // BIO is freed.
  std::string pem(data, size_t(len));
  BIO_free(bio);
  return pem;
}

}  // namespace

TestCertificate::TestCertificate(const TestCertificateOptions& options) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("TestCertificate: key generation failed");
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  const long hour = 3600;
  // An expired certificate was valid from 48 to 24 hours ago. Otherwise validity starts an hour
  // back, which tolerates small clock differences, and ends in 24 hours.
  X509_gmtime_adj(X509_getm_notBefore(cert), options.expired ? -48 * hour : -hour);
  X509_gmtime_adj(X509_getm_notAfter(cert), options.expired ? -24 * hour : 24 * hour);
  X509_NAME* name = X509_get_subject_name(cert);
  const std::string common_name = options.names.empty() ? "test" : options.names.front();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  // Issuer and subject are equal, as in any self-signed certificate.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  if (!options.names.empty()) AddSubjectAltNames(cert, options.names);
  if (X509_sign(cert, key, EVP_sha256()) == 0)
    throw std::runtime_error("TestCertificate: certificate signing failed");
  pem_ = PemOf(cert);
  ctx_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx_, cert);
  SSL_CTX_use_PrivateKey(ctx_, key);
  // The context holds its own references to both, so these calls only give up the constructor's.
  X509_free(cert);
  EVP_PKEY_free(key);
}

TestCertificate::~TestCertificate() { SSL_CTX_free(ctx_); }

}  // namespace testing_gw
