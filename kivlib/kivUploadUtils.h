// The body of an HTTP form upload (multipart/form-data): one part per form
// field, then one part per file, each with a lower-case
// "content-disposition" header and nothing else, separated by a boundary
// made from the local time.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/Exception.h"
#include "vcl/StringList.h"

// One line of the file list: "name=path", with the content to send when
// `Content` is set (read in place; the caller keeps it until the body is
// built), else the file at the path.
struct TUploadFile {
  std::string Text;
  const std::string* Content = nullptr;
};
using TUploadFileList = std::vector<TUploadFile>;

// The boundary: the MD5 digest of the local time now written
// "YYYY MM DD hh nn ss", as 32 upper-case hexadecimal digits; it changes at
// most once a second.
std::string MultipartBoundary();

// Writes the body at the target's position and sets `content_type` to
// "multipart/form-data, boundary=<B>".
//
// Field parts: each line of `fields` with a name (the text before its
// first "=") and a value, where the value is that of the first line with
// the same name (any case); so a repeated name sends the first value twice.
// File parts: each line of `files` with a name and a path or a stream,
// under filename= the last component of the path ("" without one).
// Parts: "--B" CR LF, the header, CR LF, CR LF, the content, CR LF; after
// the last part "--B--" CR LF. No part gives an empty body.
//
// CR, LF and '"' are removed from part names and file names, so a name can
// never end its header. When the boundary occurs inside any value or
// content, the MD5 digest of the boundary is taken instead, until one that
// occurs nowhere is found.
//
// A file that cannot be read raises vcl::EInOutError "Cannot open file
// "%s". %s" (path, reason) before anything is written. Always true.
bool BuildMultipartBody(std::ostream& target, const TUploadFileList& files,
                        const vcl::TStringList& fields, std::string& content_type);
// The same body as a string, allocated once at its final size (bodies run
// to tens of megabytes).
std::string MultipartBodyText(const TUploadFileList& files, const vcl::TStringList& fields,
                              std::string& content_type);

// The same body as pieces to send one after another, so that a content of
// tens of megabytes given in memory goes out from where it stands. Such a
// content is referred to, with its size when the body was made: its owner
// keeps it alive and may only append to it while the body is in use (its
// first bytes are what the body holds); Detach copies them in.
class TMultipartBody {
 public:
  size_t Size() const;
  // The pieces in order, views of this body and of the contents given.
  std::vector<std::string_view> Views() const;
  // The whole body in one string.
  std::string Text() const;
  // Copies the contents given into the body, which then refers to nothing.
  void Detach();

 private:
  friend TMultipartBody MultipartBody(const TUploadFileList&, const vcl::TStringList&, std::string&);
  struct TPiece {
    std::string Text;
    const std::string* Given = nullptr;  // else Text
    size_t GivenSize = 0;
    std::string_view View() const;
  };
  std::vector<TPiece> fPieces;
};
TMultipartBody MultipartBody(const TUploadFileList& files, const vcl::TStringList& fields,
                             std::string& content_type);
