/*
 * Converts GUIDs to and from their 38-character text and makes random ones. Parsing checks the
 * fixed frame first and then reads each field at its known position.
 */
#include "platform/com/com_guid.h"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/last_error.h"

namespace plat {

namespace {

// `digits` hexadecimal digits of `text` from `at`; false on anything else.
bool ReadHex(std::string_view text, size_t at, int digits, uint64_t* value) {
  const char* first = text.data() + at;
  const char* last = first + digits;
  const auto result = std::from_chars(first, last, *value, 16);
  // from_chars stops at the first character that is no digit, so "12G4" ends early and is refused
  // by the pointer test. The caller must have checked that the range lies inside `text`.
  return result.ec == std::errc() && result.ptr == last;
}

bool ParseGuid(std::string_view text, GUID* guid) {
  // The size test comes first because the fixed indexes here and in ReadHex rely on it. A later
  // failure can leave *guid half written, which CLSIDFromString then resets.
  if (text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
  for (size_t dash : {9u, 14u, 19u, 24u}) {
    if (text[dash] != '-') return false;
  }
  uint64_t v = 0;
  if (!ReadHex(text, 1, 8, &v)) return false;
  guid->Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, 10, 4, &v)) return false;
  guid->Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, &v)) return false;
  guid->Data3 = static_cast<uint16_t>(v);
  // Data4: two bytes before the last dash, six after it.
  const size_t starts[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, starts[i], 2, &v)) return false;
    guid->Data4[i] = static_cast<uint8_t>(v);
  }
  return true;
}

}  // namespace

std::string GuidToString(const GUID& g) {
  // 38 characters and the terminating null.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* guid) {
  if (guid == nullptr) return E_POINTER;
  if (ParseGuid(text, guid)) return S_OK;
  *guid = IID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from
    // `got` until all 16 are there. *guid is not written before that.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
    got += static_cast<size_t>(n);
  }
  guid->Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 in the top bits of Data3, variant 10xx in the first Data4 byte.
  guid->Data3 = static_cast<uint16_t>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
  // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF.
  guid->Data4[0] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  for (int i = 1; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  return S_OK;
}

}  // namespace plat
