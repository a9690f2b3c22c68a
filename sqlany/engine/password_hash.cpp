/*
 * Makes and checks password hashes with OpenSSL's PBKDF2. Both paths go through Derive; a check
 * repeats the derivation with the salt and iteration count stored beside the hash, so hashes made
 * with different counts can stand side by side.
 */
#include "sqlany/engine/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace sqlany {
namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

bool Derive(const std::string& password, const std::string& salt, int iterations,
            std::string* out) {
  if (iterations < 1) return false;
  std::string hash(kHashBytes, '\0');
  int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.data()),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(),
                             kHashBytes, reinterpret_cast<unsigned char*>(hash.data()));
  if (ok != 1) return false;
  *out = std::move(hash);
  return true;
}

}  // namespace

bool MakePasswordHash(const std::string& password, int iterations, PasswordHash* out) {
  // Filled apart from *out, which stays untouched when the random source or the derivation fails.
  PasswordHash result;
  result.iterations = iterations;
  result.salt.assign(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(result.salt.data()), kSaltBytes) != 1)
    return false;
  if (!Derive(password, result.salt, iterations, &result.hash)) return false;
  *out = std::move(result);
  return true;
}

bool CheckPassword(const std::string& password, const PasswordHash& stored) {
  std::string hash;
  if (!Derive(password, stored.salt, stored.iterations, &hash)) return false;
  // The sizes must agree first, because CRYPTO_memcmp reads hash.size() bytes from both buffers.
  return hash.size() == stored.hash.size() &&
         CRYPTO_memcmp(hash.data(), stored.hash.data(), hash.size()) == 0;
}

}  // namespace sqlany
