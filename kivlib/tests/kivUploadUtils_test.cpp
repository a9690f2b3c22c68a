/*
 * Checks the multipart/form-data builder under a fixed clock, so that the boundary, a digest of
 * the time, is known and whole bodies can be compared byte for byte. Build sends one input through
 * the stream, text and pieces forms and returns the body they must agree on, while List and Field
 * spell out the input lines and the expected parts. FixedClocks has to be in place before the
 * first build of a test, because the boundary comes from the time of the call.
 */
#include "kivlib/kivUploadUtils.h"

#include <sstream>

#include <gtest/gtest.h>

#include "testing/FixedClocks.h"
#include "testing/TempDir.h"

namespace {

// MD5 of "2024 03 05 07 08 09", the default time of FixedClocks.
const std::string kB = "2424F5348640BCD24DE403F30C95DBCE";

vcl::TStringList List(std::vector<std::string> lines) {
  vcl::TStringList list;
  for (auto& line : lines) list.Add(line);
  return list;
}

// Builds through the three forms, which must agree byte for byte (the
// contents are read again by each).
std::string Build(const TUploadFileList& files, const vcl::TStringList& fields,
                  std::string* content_type = nullptr) {
  std::ostringstream body;
  std::string type;
  // EXPECT rather than ASSERT, because the ASSERT macros only work in functions that return void.
  EXPECT_TRUE(BuildMultipartBody(body, files, fields, type));
  std::string text_type;
  EXPECT_EQ(MultipartBodyText(files, fields, text_type), body.str());
  EXPECT_EQ(text_type, type);
  // Kept in a named object because Views() hands out string_views, which own no bytes: the pieces
  // and the files' contents must outlive the loop that joins them.
  const TMultipartBody pieces = MultipartBody(files, fields, text_type);
  std::string joined;
  for (std::string_view view : pieces.Views()) joined += view;
  EXPECT_EQ(joined, body.str());
  EXPECT_EQ(pieces.Size(), body.str().size());
  if (content_type) *content_type = type;
  return body.str();
}

// A part opens with its delimiter and ends with CRLF, so parts can simply be concatenated and only
// the closing "--" + b + "--\r\n" is left to add.
std::string Field(const std::string& name, const std::string& value, const std::string& b = kB) {
  return "--" + b + "\r\ncontent-disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

TEST(MultipartBodyTest, FieldsThenFilesByteForByte) {
  testing_gw::FixedClocks clocks;
  const std::string sections = "#Section - s\r\nA\r\n\r\n";
  std::string type;
  // "empty=" and the line without an equals sign give no part, "pass=x=y" is split at its first
  // equals sign only, and "USER=second" comes out as USER with the value "web", that of the first
  // line whose name matches without regard to case.
  const std::string body = Build({{"sections=data.txt", &sections}},
                                 List({"user=web", "empty=", "no equals sign", "USER=second", "pass=x=y"}),
                                 &type);
  EXPECT_EQ(type, "multipart/form-data, boundary=" + kB);
  // The content's own two line ends are kept; the third CRLF before the closing boundary belongs
  // to the delimiter.
  EXPECT_EQ(body, Field("user", "web") + Field("USER", "web") + Field("pass", "x=y") + "--" + kB +
                      "\r\ncontent-disposition: form-data; name=\"sections\"; filename=\"data.txt\"\r\n\r\n"
                      "#Section - s\r\nA\r\n\r\n\r\n--" +
                      kB + "--\r\n");
}

TEST(MultipartBodyTest, PiecesHoldTheContentAsItWasWhenMade) {
  testing_gw::FixedClocks clocks;
  std::string sections = "#Section - s\r\nA\r\n\r\n";
  std::string type;
  TMultipartBody body = MultipartBody({{"sections=data.txt", &sections}}, List({"user=web"}), type);
  const std::string made = body.Text();
  EXPECT_NE(made.find(sections), std::string::npos);
  // Appending may also move the string's buffer, so the next check demands both that the added
  // bytes stay out and that the old address is not relied on.
  sections += "#Section - later\r\nB\r\n\r\n";  // the owner appends, the body stays
  EXPECT_EQ(body.Text(), made);
  // Must come before the string gives up its contents; from here on the body may no longer need
  // them.
  body.Detach();
  // Swapping with an empty temporary gives the old buffer away to be freed at once, where clear()
  // may keep it.
  std::string().swap(sections);
  EXPECT_EQ(body.Text(), made);
}

TEST(MultipartBodyTest, NoPartsGiveAnEmptyBodyAndTheContentType) {
  testing_gw::FixedClocks clocks;
  std::string type;
  // No entry makes a part: "nothing=" has neither path nor content, "=x" no field name, "a=" no
  // value and "b" no equals sign. Without parts even the closing boundary is left out.
  EXPECT_EQ(Build({{"nothing="}, {"=x"}}, List({"a=", "b"}), &type), "");
  EXPECT_EQ(type, "multipart/form-data, boundary=" + kB);
}

TEST(MultipartBodyTest, FilesFromPathsAndContents) {
  testing_gw::FixedClocks clocks;
  testing_gw::TempDir dir;
  testing_gw::WriteFile(dir.File("up.txt"), "file bytes");
  const std::string stream = "from the stream";
  // Without a content pointer the text after the equals sign is a path to read, and only its last
  // component becomes the filename. With a pointer the part is made even though the filename is
  // empty.
  const std::string body = Build({{"f=" + dir.File("up.txt")}, {"s=", &stream}}, {});
  EXPECT_EQ(body, "--" + kB + "\r\ncontent-disposition: form-data; name=\"f\"; filename=\"up.txt\"\r\n\r\n"
                  "file bytes\r\n--" + kB +
                  "\r\ncontent-disposition: form-data; name=\"s\"; filename=\"\"\r\n\r\n"
                  "from the stream\r\n--" + kB + "--\r\n");
  std::ostringstream out;
  std::string type;
  try {
    BuildMultipartBody(out, {{"f=" + dir.File("missing")}}, {}, type);
    ADD_FAILURE();
  } catch (const vcl::EInOutError& e) {
    // rfind with position 0 can only match at the very start, so this is a prefix test; the
    // system's own wording after it is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + dir.File("missing") + "\". ", 0), 0u);
  }
  // The failure has to come before the first byte is written, or the stream would hold half a
  // body.
  EXPECT_EQ(out.str(), "");
}

TEST(MultipartBodyTest, NamesCannotBreakTheirHeaderNorValuesTheBoundary) {
  testing_gw::FixedClocks clocks;
  const std::string stream = "x";
  // Quotes, CR and LF are dropped from names, and the filename starts after the last slash:
  // "a/b\r\nc\".txt" becomes "bc.txt" and "na\r\nme\"" becomes "name".
  EXPECT_EQ(Build({{"fi\"le=a/b\r\nc\".txt", &stream}}, List({"na\r\nme\"=v"})),
            Field("name", "v") + "--" + kB +
                "\r\ncontent-disposition: form-data; name=\"file\"; filename=\"bc.txt\"\r\n\r\nx\r\n--" + kB +
                "--\r\n");
  // The boundary inside a value: the digest of the boundary is taken.
  const std::string next = "E49795CF44CEABB46D8044C98265B395";
  std::string type;
  // The value goes out unchanged, old boundary included; it is the boundary that gives way, in the
  // delimiters and in the content type alike.
  EXPECT_EQ(Build({}, List({"v=--" + kB}), &type), Field("v", "--" + kB, next) + "--" + next + "--\r\n");
  EXPECT_EQ(type, "multipart/form-data, boundary=" + next);
}

TEST(MultipartBodyTest, TheBoundaryChangesOnlyWithTheSecond) {
  testing_gw::FixedClocks clocks;
  const std::string first = MultipartBoundary();
  clocks.Advance(499);  // 09.500 -> 09.999
  EXPECT_EQ(MultipartBoundary(), first);
  // 499 + 1 ms on top of 09.500 makes 10.000, so the seconds in the digested text go from 09 to
  // 10.
  clocks.Advance(1);
  EXPECT_NE(MultipartBoundary(), first);
}

}  // namespace
