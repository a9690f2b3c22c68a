#include "kivlib/kivUploadUtils.h"

#include <strings.h>

#include <istream>
#include <iterator>
#include <ostream>

#include "net/Md5.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/FilePaths.h"
#include "vcl/Format.h"

namespace {

struct TPart {
  std::string Name;
  std::string FileName;  // file parts only
  bool IsFile;
  std::string Content;
};

std::string NameOf(const std::string& line) {
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

// The value of the first line whose name is `name` (any case).
template <typename Lines, typename TextOf>
std::string FirstValue(const Lines& lines, const std::string& name, TextOf text_of) {
  for (const auto& item : lines) {
    const std::string& line = text_of(item);
    if (strcasecmp(NameOf(line).c_str(), name.c_str()) == 0) return line.substr(name.size() + 1);
  }
  return {};
}

// A name or file name as it may stand between the quotes of a header.
std::string HeaderSafe(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '"'; });
  return text;
}

std::string ReadContent(const TUploadFile& file, const std::string& path) {
  if (file.Stream != nullptr) {
    file.Stream->clear();
    file.Stream->seekg(0);
    return std::string(std::istreambuf_iterator<char>(*file.Stream), std::istreambuf_iterator<char>());
  }
  std::string content;
  if (!plat::ReadFile(path, &content))
    throw vcl::EInOutError(vcl::Format("Cannot open file \"%s\". %s",
                                       {path, plat::SystemErrorMessage(plat::GetLastError())}));
  return content;
}

std::vector<TPart> CollectParts(const TUploadFileList& files, const vcl::TStringList& fields) {
  std::vector<TPart> parts;
  auto field_text = [](const std::string& line) -> const std::string& { return line; };
  for (const std::string& line : fields.Items()) {
    const std::string name = NameOf(line);
    if (name.empty()) continue;
    std::string value = FirstValue(fields.Items(), name, field_text);
    if (!value.empty()) parts.push_back({HeaderSafe(name), "", false, std::move(value)});
  }
  auto file_text = [](const TUploadFile& file) -> const std::string& { return file.Text; };
  for (const TUploadFile& file : files) {
    const std::string name = NameOf(file.Text);
    if (name.empty()) continue;
    const std::string path = FirstValue(files, name, file_text);
    if (path.empty() && file.Stream == nullptr) continue;
    parts.push_back({HeaderSafe(name), HeaderSafe(vcl::ExtractFileName(path)), true, ReadContent(file, path)});
  }
  return parts;
}

bool OccursIn(const std::vector<TPart>& parts, const std::string& boundary) {
  for (const TPart& part : parts)
    if (part.Content.find(boundary) != std::string::npos || part.Name.find(boundary) != std::string::npos ||
        part.FileName.find(boundary) != std::string::npos)
      return true;
  return false;
}

}  // namespace

std::string MultipartBoundary() {
  return net::Md5HexUpper(vcl::FormatDateTime("yyyy mm dd hh nn ss", vcl::Now()));
}

bool BuildMultipartBody(std::ostream& target, const TUploadFileList& files,
                        const vcl::TStringList& fields, std::string& content_type) {
  std::string boundary = MultipartBoundary();
  const std::vector<TPart> parts = CollectParts(files, fields);
  // Each digest differs from the one before, and a body holds only so many
  // 32-character texts: this ends.
  while (OccursIn(parts, boundary)) boundary = net::Md5HexUpper(boundary);
  content_type = vcl::Format("multipart/form-data, boundary=%s", {boundary});
  for (const TPart& part : parts) {
    target << "--" << boundary << "\r\n";
    target << "content-disposition: form-data; name=\"" << part.Name << '"';
    if (part.IsFile) target << "; filename=\"" << part.FileName << '"';
    target << "\r\n\r\n";
    target.write(part.Content.data(), static_cast<std::streamsize>(part.Content.size()));
    target << "\r\n";
  }
  if (!parts.empty()) target << "--" << boundary << "--\r\n";
  return true;
}
