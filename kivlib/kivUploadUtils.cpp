/*
 * Builds a multipart/form-data body from field lines and file entries. CollectParts turns both
 * lists into parts and reads the files, ChooseBoundary then searches all the parts for a free
 * boundary, and WriteParts lays them out. WriteParts knows nothing of the destination: its two
 * callbacks either write to a stream or build the pieces of a TMultipartBody. The parts must be
 * complete before the boundary is chosen, and the content type has to carry that same boundary.
 */
#include "kivlib/kivUploadUtils.h"

#include <ostream>
#include <string_view>

#include "net/Md5.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/FilePaths.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

struct TPart {
  std::string Name;
  std::string FileName;  // file parts only
  bool IsFile;
  std::string Owned;                    // a field's value, a file's bytes
  const std::string* Given = nullptr;   // a content the caller keeps

  // Given wins over Owned when set, even if it points to an empty string. The view is valid only
  // while the part, or the caller's string, stays unchanged.
  std::string_view Content() const { return Given ? std::string_view(*Given) : std::string_view(Owned); }
};

std::string NameOf(const std::string& line) {
  // Splits at the first "=", so "a=b=c" has the name "a". A line without "=" or starting with it
  // gives an empty name, which CollectParts skips.
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

// The value of the first line whose name is `name` (any case).
template <typename Lines, typename TextOf>
std::string FirstValue(const Lines& lines, const std::string& name, TextOf text_of) {
  for (const auto& item : lines) {
    const std::string& line = text_of(item);
    // Skips the name and its "=": looking up "A" in "a=b=c" drops two characters and returns
    // "b=c".
    if (vcl::SameText(NameOf(line), name)) return line.substr(name.size() + 1);
  }
  return {};
}

// A name or file name as it may stand between the quotes of a header.
std::string HeaderSafe(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '"'; });
  return text;
}

std::string ReadFileContent(const std::string& path) {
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
    // The lookup goes by name, not by line. "a=1" and "A=2" make two parts, named a and A, both
    // with the value 1; "a=" followed by "a=2" makes none, because the first value is empty.
    std::string value = FirstValue(fields.Items(), name, field_text);
    if (!value.empty()) parts.push_back({HeaderSafe(name), "", false, std::move(value)});
  }
  auto file_text = [](const TUploadFile& file) -> const std::string& { return file.Text; };
  for (const TUploadFile& file : files) {
    const std::string name = NameOf(file.Text);
    if (name.empty()) continue;
    const std::string path = FirstValue(files, name, file_text);
    // An entry with content in memory is kept even without a path; the path then serves only for
    // the file name, and no file is read.
    if (path.empty() && file.Content == nullptr) continue;
    // A content in memory is sent from where it stands: it may run to tens
    // of megabytes.
    parts.push_back({HeaderSafe(name), HeaderSafe(vcl::ExtractFileName(path)), true,
                     file.Content ? std::string() : ReadFileContent(path), file.Content});
  }
  return parts;
}

bool OccursIn(const std::vector<TPart>& parts, const std::string& boundary) {
  for (const TPart& part : parts)
    if (part.Content().find(boundary) != std::string::npos || part.Name.find(boundary) != std::string::npos ||
        part.FileName.find(boundary) != std::string::npos)
      return true;
  return false;
}

}  // namespace

std::string MultipartBoundary() {
  return net::Md5HexUpper(vcl::FormatDateTime("yyyy mm dd hh nn ss", vcl::Now()));
}

namespace {

std::string ChooseBoundary(const std::vector<TPart>& parts) {
  std::string boundary = MultipartBoundary();
  // Each digest differs from the one before, and a body holds only so many
  // 32-character texts: this ends.
  while (OccursIn(parts, boundary)) boundary = net::Md5HexUpper(boundary);
  return boundary;
}

// Writes the parts through `emit`, one text at a time, and the contents
// the caller keeps through `emit_given`.
template <typename Emit, typename EmitGiven>
void WriteParts(const std::vector<TPart>& parts, const std::string& boundary, Emit emit, EmitGiven emit_given) {
  for (const TPart& part : parts) {
    // With boundary B, a single field a=1 becomes --B, CR LF, content-disposition: form-data;
    // name="a", two CR LF, 1, CR LF, and then the closing --B-- with CR LF.
    emit("--"), emit(boundary), emit("\r\n");
    emit("content-disposition: form-data; name=\""), emit(part.Name), emit("\"");
    if (part.IsFile) emit("; filename=\""), emit(part.FileName), emit("\"");
    emit("\r\n\r\n");
    // Passes on the caller's own string by reference, not a copy, because MultipartBody keeps its
    // address.
    if (part.Given)
      emit_given(*part.Given);
    else
      emit(part.Owned);
    emit("\r\n");
  }
  if (!parts.empty()) emit("--"), emit(boundary), emit("--\r\n");
}

std::string ContentType(const std::string& boundary) {
  return vcl::Format("multipart/form-data, boundary=%s", {boundary});
}

}  // namespace

bool BuildMultipartBody(std::ostream& target, const TUploadFileList& files,
                        const vcl::TStringList& fields, std::string& content_type) {
  // Unreadable files throw here, while the target and content_type are still untouched.
  const std::vector<TPart> parts = CollectParts(files, fields);
  const std::string boundary = ChooseBoundary(parts);
  content_type = ContentType(boundary);
  auto put = [&target](std::string_view text) {
    target.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
  // A stream takes its own copy of the bytes, so both kinds of content go through the same writer.
  WriteParts(parts, boundary, put, [&put](const std::string& given) { put(given); });
  return true;
}

std::string MultipartBodyText(const TUploadFileList& files, const vcl::TStringList& fields,
                              std::string& content_type) {
  // The temporary body lives until Text has joined its pieces, so the returned string depends on
  // neither the body nor the caller's contents.
  return MultipartBody(files, fields, content_type).Text();
}

std::string_view TMultipartBody::TPiece::View() const {
  // Made anew from the string at each call, so it follows a buffer that moved when the owner
  // appended. The recorded size hides the addition: a content of 10 bytes grown to 15 still shows
  // its first 10.
  return Given ? std::string_view(*Given).substr(0, GivenSize) : std::string_view(Text);
}

size_t TMultipartBody::Size() const {
  size_t size = 0;
  for (const TPiece& piece : fPieces) size += piece.View().size();
  return size;
}

std::vector<std::string_view> TMultipartBody::Views() const {
  std::vector<std::string_view> views;
  // These views do not follow later changes: get them again after Detach, or after an append to a
  // content given, which may move its buffer.
  for (const TPiece& piece : fPieces) views.push_back(piece.View());
  return views;
}

std::string TMultipartBody::Text() const {
  std::string text;
  text.reserve(Size());
  for (const TPiece& piece : fPieces) text += piece.View();
  return text;
}

void TMultipartBody::Detach() {
  for (TPiece& piece : fPieces) {
    if (!piece.Given) continue;
    // Copies before Given is cleared, since View reads through it. Clearing it first would make
    // the piece show its own empty Text.
    piece.Text = piece.View();
    piece.Given = nullptr;
  }
}

TMultipartBody MultipartBody(const TUploadFileList& files, const vcl::TStringList& fields,
                             std::string& content_type) {
  const std::vector<TPart> parts = CollectParts(files, fields);
  const std::string boundary = ChooseBoundary(parts);
  content_type = ContentType(boundary);
  TMultipartBody body;
  auto& pieces = body.fPieces;
  // The texts between two contents given in memory make one piece.
  WriteParts(parts, boundary, [&pieces](std::string_view text) {
    // A new text piece starts only at the beginning or after a given content. Two files in memory
    // thus make five pieces: text, content, text, content, text.
    if (pieces.empty() || pieces.back().Given) pieces.emplace_back();
    pieces.back().Text += text;
  }, [&pieces](const std::string& given) {
    // The address is that of the caller's string, handed through by reference from TUploadFile, so
    // it outlives the local parts. Taking the parameter by value would leave a dangling pointer.
    pieces.push_back({std::string(), &given, given.size()});
  });
  return body;
}
