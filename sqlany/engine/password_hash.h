// Salted password hashes for the logins stored in a database file:
// PBKDF2-HMAC-SHA256 with a random 16-byte salt.
#pragma once

#include <string>

namespace sqlany {

inline constexpr int kDefaultHashIterations = 100000;

struct PasswordHash {
  std::string salt;  // bytes
  std::string hash;  // 32 bytes
  int iterations = kDefaultHashIterations;
};

// False only when the random source or the digest fails.
bool MakePasswordHash(const std::string& password, int iterations, PasswordHash* out);
// Compares in constant time.
bool CheckPassword(const std::string& password, const PasswordHash& stored);

}  // namespace sqlany
