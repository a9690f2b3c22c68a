/*
 * Restores scrambled card fields, judges whether the outcome can be card data, and pads
 * transaction references, working on the arguments alone.
 */
#include "cardpaysvc/CardFields.h"

namespace {

constexpr size_t kTransactionRefLength = 6;

}  // namespace

std::string UnscrambleCardField(const std::string& key, const std::string& value) {
  if (key.empty() || value.empty()) return value;
  std::string result(value.size(), '\0');
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned v = static_cast<unsigned char>(value[i]);
    const unsigned k = static_cast<unsigned char>(key[i % key.size()]);
    // Value byte 197 and key byte 10 give 256 - 207 = 49, the digit "1"; the outer modulo turns
    // 256 into 0.
    result[i] = static_cast<char>((256u - (v + k) % 256u) % 256u);
  }
  return result;
}

bool LooksLikeCardDigits(const std::string& field) {
  bool digit_seen = false;
  for (char c : field) {
    if (c >= '0' && c <= '9')
      digit_seen = true;
    else if (c != ' ' && c != '-' && c != '/')
      return false;
  }
  // Separators alone, such as "--", do not pass.
  return field.empty() || digit_seen;
}

std::string PadTransactionRef(std::string ref) {
  if (ref.size() < kTransactionRefLength) ref.insert(0, kTransactionRefLength - ref.size(), '0');
  return ref;
}
