// Message digests and keyed hashes: MD5 (multipart boundaries, CRAM-MD5)
// and SHA-1 (CRAM-SHA1).
#pragma once

#include <string>
#include <string_view>

namespace net {

// The 16 raw digest bytes.
std::string Md5Digest(std::string_view data);
// The digest as 32 hexadecimal digits.
std::string Md5HexUpper(std::string_view data);
std::string Md5HexLower(std::string_view data);

// Raw bytes as hexadecimal digits, two per byte.
std::string HexUpper(std::string_view bytes);
std::string HexLower(std::string_view bytes);
// The value of one hexadecimal digit (either case), or -1.
int HexDigitValue(char c);

// HMAC (RFC 2104) raw results: 16 bytes for MD5, 20 for SHA-1.
std::string HmacMd5(std::string_view key, std::string_view data);
std::string HmacSha1(std::string_view key, std::string_view data);

}  // namespace net
