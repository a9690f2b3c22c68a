/*
 * Builds the whole archive as one string in memory and then, if asked, puts it into a file. Each
 * header is first assembled from its type byte on, without a checksum, and Block then sets the
 * checksum in front. The sizes written into the headers therefore have to count two bytes more
 * than the body holds. Put16 and Put32 write the low byte first, whatever the byte order of the
 * host.
 */
#include "testing/RarWriter.h"

#include <array>
#include <fstream>
#include <stdexcept>

namespace testing_gw {

namespace {

constexpr unsigned char kMarker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kMainHead = 0x73;
constexpr uint8_t kFileHead = 0x74;
constexpr uint8_t kEndHead = 0x7B;
constexpr uint16_t kLongBlock = 0x8000;      // a data size follows the header
constexpr uint16_t kSkipIfUnknown = 0x4000;  // the end block's mandatory flag
constexpr uint16_t kDirectory = 0x00E0;      // dictionary bits all set
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kVersion20 = 20;
constexpr uint8_t kStored = 0x30;
// 2024-01-02 03:04:06 as a DOS date and time.
constexpr uint32_t kDosTime =
    ((2024 - 1980) << 25) | (1 << 21) | (2 << 16) | (3 << 11) | (4 << 5) | (6 / 2);

// The reflected CRC-32 that zlib also computes, one table lookup per byte. The table is built on
// the first call. Empty input gives 0, so a folder's data CRC is 0.
uint32_t Crc32(const std::string& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A block: the CRC over `body`, which starts at the type byte.
std::string Block(const std::string& body) {
  std::string out;
  Put16(out, Crc32(body) & 0xFFFF);
  return out + body;
}

uint32_t TypeBits(RarEntry::Kind kind) {
  switch (kind) {
    case RarEntry::Kind::kFolder: return 0040000;
    case RarEntry::Kind::kSymlink: return 0120000;
    default: return 0100000;
  }
}

std::string FileBlock(const RarEntry& entry) {
  const bool folder = entry.kind == RarEntry::Kind::kFolder;
  const std::string& data = entry.data;
  std::string body;
  body += static_cast<char>(kFileHead);
  Put16(body, kLongBlock | (folder ? kDirectory : 0));
  // The fixed part, with the CRC that Block adds: 2 CRC + 1 type + 2 flags + 2 size + 8 data sizes
  // + 1 host + 4 data CRC + 4 time + 1 version + 1 method + 2 name length + 4 attributes = 32. A
  // 5-byte name gives 37.
  Put16(body, 32 + entry.name.size());
  Put32(body, data.size());  // packed size: stored, so the same
  Put32(body, data.size());
  body += static_cast<char>(kHostUnix);
  Put32(body, Crc32(data));
  Put32(body, kDosTime);
  body += static_cast<char>(kVersion20);
  body += static_cast<char>(kStored);
  Put16(body, entry.name.size());
  // The mask keeps type bits in `mode` from mixing with those of the kind: a file with 0644 gets
  // 0100644.
  Put32(body, TypeBits(entry.kind) | (entry.mode & 07777));
  body += entry.name;
  // The data stays outside the header's CRC, as its own CRC-32 is in the header.
  return Block(body) + data;
}

}  // namespace

std::string RarArchive(const std::vector<RarEntry>& entries) {
  std::string out(reinterpret_cast<const char*>(kMarker), sizeof kMarker);
  std::string main;
  main += static_cast<char>(kMainHead);
  Put16(main, 0);
  // 2 CRC + 1 type + 2 flags + 2 size + 6 reserved bytes.
  Put16(main, 13);
  Put16(main, 0);  // reserved
  Put32(main, 0);  // reserved
  out += Block(main);
  for (const RarEntry& entry : entries) out += FileBlock(entry);
  std::string end;
  end += static_cast<char>(kEndHead);
  Put16(end, kSkipIfUnknown);
  // The bare header with no further fields: 2 CRC + 1 type + 2 flags + 2 size.
  Put16(end, 7);
  return out + Block(end);
}

void WriteRarArchive(const std::string& path, const std::vector<RarEntry>& entries) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << RarArchive(entries);
  // Closing flushes the buffer, so a failure to write the last bytes shows in the check below.
  file.close();
  if (!file) throw std::runtime_error("cannot write the archive " + path);
}

}  // namespace testing_gw
