#include "sadata/SaTranslate.h"

#include <array>

namespace {

using Table = std::array<uint8_t, 256>;  // 0: the byte stays

// cp866 to cp1251: the 66 letters, and two box-drawing bytes that the
// database's old clients used for the last two small letters.
constexpr Table MakeFromDb() {
  Table t{};
  for (int b = 0x80; b <= 0xAF; ++b) t[b] = static_cast<uint8_t>(b + 0x40);
  for (int b = 0xE0; b <= 0xEF; ++b) t[b] = static_cast<uint8_t>(b + 0x10);
  t[0xF0] = 0xA8;
  t[0xF1] = 0xB8;
  t[0xBE] = 0xFE;
  t[0xBF] = 0xFF;
  return t;
}

// cp1251 to cp866: exactly the 66 letters back.
constexpr Table MakeToDb() {
  Table t{};
  for (int b = 0xC0; b <= 0xEF; ++b) t[b] = static_cast<uint8_t>(b - 0x40);
  for (int b = 0xF0; b <= 0xFF; ++b) t[b] = static_cast<uint8_t>(b - 0x10);
  t[0xA8] = 0xF0;
  t[0xB8] = 0xF1;
  return t;
}

constexpr Table kFromDb = MakeFromDb();
constexpr Table kToDb = MakeToDb();

}  // namespace

void SaTranslate(void* buffer, int32_t length, bool from_db, TSaTranslator translator) {
  if (translator != stCp866 || buffer == nullptr) return;
  const Table& table = from_db ? kFromDb : kToDb;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < length; ++i) {
    if (table[bytes[i]] != 0) bytes[i] = table[bytes[i]];
  }
}
