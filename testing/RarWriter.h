// Writes RAR 4 archives whose entries are stored (not compressed): the
// archives the installer reads, for the tests and for packing the built
// programs. Nothing on these machines writes RAR, so this follows the
// format's public description of the 1.5-4.x block layout: the marker
// block, the main archive header, one file header per entry followed by
// its bytes, and the end-of-archive block; every header carries the low
// 16 bits of the CRC-32 of its bytes after the CRC field.
//
// Names are stored as given (plain bytes, "/" between folders), with the
// Unix host system, so the mode (file type bits included) goes into the
// attributes as it stands. A hostile name ("../x", "/abs") is written as
// asked: the tests need such archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_gw {

struct RarEntry {
  enum class Kind { kFile, kFolder, kSymlink };
  std::string name;
  Kind kind = Kind::kFile;
  std::string data;     // a file's content, or a link's target
  uint32_t mode = 0644;  // permission bits; the type bits follow from `kind`
};

inline RarEntry RarFile(std::string name, std::string data, uint32_t mode = 0644) {
  return {std::move(name), RarEntry::Kind::kFile, std::move(data), mode};
}
inline RarEntry RarFolder(std::string name) {
  return {std::move(name), RarEntry::Kind::kFolder, "", 0755};
}
inline RarEntry RarSymlink(std::string name, std::string target) {
  return {std::move(name), RarEntry::Kind::kSymlink, std::move(target), 0777};
}

// The bytes of an archive holding `entries` in order.
std::string RarArchive(const std::vector<RarEntry>& entries);

// Writes RarArchive(entries) to `path`; throws std::runtime_error when the
// file cannot be written.
void WriteRarArchive(const std::string& path, const std::vector<RarEntry>& entries);

}  // namespace testing_gw
