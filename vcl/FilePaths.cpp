/*
 * Splits and rebuilds path text, tests what a path names on disk, and creates folders. The text
 * helpers work from the last separator and the last dot without touching the disk. The two
 * existence tests share one stat helper, and ForceDirectories uses both groups to walk up the
 * path.
 */
#include "vcl/FilePaths.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>

namespace vcl {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Index of the last separator, or npos.
size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

// Index of the "." starting the extension of the last element, or npos.
size_t ExtensionStart(std::string_view path) {
  size_t dot = path.find_last_of('.');
  size_t sep = LastSeparator(path);
  if (dot == std::string_view::npos) return dot;
  // A dot before the last separator belongs to a folder name: "a.b/c" has no extension.
  if (sep != std::string_view::npos && dot < sep) return std::string_view::npos;
  return dot;
}

bool IsMode(const std::string& path, mode_t type) {
  struct stat st {};
  // stat follows symbolic links, so a link counts as what it points to; a failed stat, as for a
  // missing path, gives false.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t dot = ExtensionStart(path);
  // Without an extension, dot is npos and substr takes the whole path.
  std::string out(path.substr(0, dot));
  return out.append(ext);
}

std::string ExtractFileExt(std::string_view path) {
  size_t dot = ExtensionStart(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ExtractFileName(std::string_view path) {
  size_t sep = LastSeparator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string ExtractFilePath(std::string_view path) {
  size_t sep = LastSeparator(path);
  return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  if (out.empty() || !IsSeparator(out.back())) out += '/';
  return out;
}

std::string NormalizePath(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && IsSeparator(path[0]); }

bool FileExists(const std::string& path) { return IsMode(path, S_IFREG); }

bool DirectoryExists(const std::string& path) { return IsMode(path, S_IFDIR); }

bool ForceDirectories(const std::string& path) {
  // Trailing slashes must go, or ExtractFilePath would return the same folder as its own parent
  // and the recursion would not end.
  std::string dir = NormalizePath(path);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // mkdir would refuse a longer path only after its parents were made.
  if (dir.empty() || dir.size() >= PATH_MAX) return false;
  if (DirectoryExists(dir)) return true;
  std::string parent = ExtractFilePath(dir);
  if (!parent.empty() && parent != "/" && !ForceDirectories(parent)) return false;
  // EEXIST is let through because another process may have made the folder meanwhile; the last
  // check still gives false if the name is a file.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  return DirectoryExists(dir);
}

}  // namespace vcl
