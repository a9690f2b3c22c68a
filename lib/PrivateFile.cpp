/*
 * Writes files and makes folders through the platform layer with fixed modes; a failed write
 * raises, a failed folder returns false.
 */
#include "lib/PrivateFile.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/folders.h"
#include "vcl/Exception.h"

namespace {

constexpr uint32_t kPrivateMode = 0640;
// Adds the execute bits, without which a folder cannot be entered.
constexpr uint32_t kPrivateFolderMode = 0750;

}  // namespace

void WritePrivateFile(const std::string& path, const std::string& content) {
  if (!plat::WriteFile(path, content, kPrivateMode, plat::FileWrite::kInPlace))
    throw vcl::EInOutError(std::string("Cannot write file: ") + std::strerror(errno));
}

bool MakePrivateFolders(const std::string& path) { return plat::MakeFolders(path, kPrivateFolderMode); }
