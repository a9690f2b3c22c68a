/*
 * Computes digests and keyed hashes with OpenSSL and turns raw bytes into hexadecimal text. The
 * hash functions return raw bytes, which callers pass on to the hex functions when they need text;
 * a failure inside OpenSSL becomes a vcl::Exception.
 */
#include "net/Md5.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "vcl/Exception.h"

namespace net {
namespace {

std::string Hex(std::string_view bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so a byte above 127 cannot become a negative index; 0xAF gives digits[10] and
  // digits[15], "AF".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  // Large enough for any digest OpenSSL has; `len` then says how much was filled.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(md, key.data(), int(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len))
    throw vcl::Exception("HMAC failed");
  // Built with the length, since a digest may contain zero bytes.
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string Md5Digest(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr))
    throw vcl::Exception("MD5 failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Md5HexUpper(std::string_view data) { return HexUpper(Md5Digest(data)); }
std::string Md5HexLower(std::string_view data) { return HexLower(Md5Digest(data)); }

std::string HexUpper(std::string_view bytes) { return Hex(bytes, "0123456789ABCDEF"); }
std::string HexLower(std::string_view bytes) { return Hex(bytes, "0123456789abcdef"); }

std::string HmacMd5(std::string_view key, std::string_view data) {
  return Hmac(EVP_md5(), key, data);
}

std::string HmacSha1(std::string_view key, std::string_view data) {
  return Hmac(EVP_sha1(), key, data);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // 'C' - 'A' + 10 gives 12.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace net
