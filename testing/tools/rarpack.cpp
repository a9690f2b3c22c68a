// Packs a folder tree into a RAR 4 archive of stored entries, with the
// tests' archive writer: nothing on these machines writes RAR. Used to
// build the installer's archive (gatesetup/pack-archive.sh).
//   rarpack ARCHIVE FOLDER
// Every file and folder below FOLDER goes in, named relative to it, with
// its permission bits; a symbolic link or any other kind of entry stops it.
// Exit codes: 0 written; 1 a file could not be read or the archive not
// written; 2 usage error.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/RarWriter.h"
#include "testing/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: rarpack ARCHIVE FOLDER\n"
    "Packs every file and folder below FOLDER into ARCHIVE (RAR 4, stored),\n"
    "named relative to FOLDER, with their permission bits; a link stops it.\n"
    "Exit codes:\n"
    "  0  written\n"
    "  1  a file could not be read, or the archive not written\n"
    "  2  usage error\n";

int Pack(const std::string& archive, const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec))
    paths.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "rarpack: %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(paths.begin(), paths.end());
  std::vector<testing_gw::RarEntry> entries;
  for (const fs::path& path : paths) {
    const std::string name = path.lexically_relative(folder).string();
    const fs::file_status st = fs::symlink_status(path);
    const uint32_t mode = static_cast<uint32_t>(st.permissions()) & 0777;
    if (st.type() == fs::file_type::directory) {
      entries.push_back(testing_gw::RarFolder(name));
    } else if (st.type() == fs::file_type::regular) {
      entries.push_back(testing_gw::RarFile(name, testing_gw::ReadFile(path.string()), mode));
      if (entries.back().data.size() != fs::file_size(path)) {
        std::fprintf(stderr, "rarpack: %s: cannot be read\n", path.c_str());
        return 1;
      }
    } else {
      std::fprintf(stderr, "rarpack: %s: neither a file nor a folder\n", path.c_str());
      return 1;
    }
  }
  try {
    testing_gw::WriteRarArchive(archive, entries);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rarpack: %s\n", e.what());
    return 1;
  }
  std::printf("%s: %zu entries\n", archive.c_str(), entries.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3 || !fs::is_directory(argv[2])) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Pack(argv[1], argv[2]);
}
