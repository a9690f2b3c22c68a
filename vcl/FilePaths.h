// File name helpers. Both "/" and "\" count as folder separators when
// reading a path; results keep the separators they were given.
#pragma once

#include <string>
#include <string_view>

namespace vcl {

// Replaces the extension of the last path element (from its last ".",
// inclusive) by `ext`, or appends `ext` when there is none.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The extension of the last path element including the ".", or "".
std::string ExtractFileExt(std::string_view path);
// The last path element.
std::string ExtractFileName(std::string_view path);
// Everything up to and including the last separator, or "".
std::string ExtractFilePath(std::string_view path);
// `path` with a trailing separator ("/" unless it already ends with one).
std::string IncludeTrailingPathDelimiter(std::string_view path);
// Turns every "\" into "/": how the system reads a path option.
std::string NormalizePath(std::string_view path);
// True for a path with a "drive or share part", which here means absolute.
bool IsAbsolutePath(std::string_view path);
bool FileExists(const std::string& path);       // a regular file
bool DirectoryExists(const std::string& path);  // a folder
// Creates the folder and all missing parents; true when it exists afterwards.
// A path of PATH_MAX characters or more gives false and creates nothing.
bool ForceDirectories(const std::string& path);

}  // namespace vcl
