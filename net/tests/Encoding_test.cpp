// Known vectors for the encoders and digests the mail and sync code use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Base64.h"
#include "net/Md5.h"
#include "net/QuotedPrintable.h"
#include "net/SmtpAuth.h"
#include "net/UrlDecode.h"

namespace {

using std::string;

// Both are std::string, so a value can hold NUL bytes. Encoder tables put the raw text in "in",
// the URL table the encoded one.
struct Pair {
  string in;
  string out;
};

// Splits at CR LF.
std::vector<string> Lines(const string& text) {
  std::vector<string> lines;
  size_t start = 0;
  for (size_t eol; (eol = text.find("\r\n", start)) != string::npos; start = eol + 2)
    lines.push_back(text.substr(start, eol - start));
  // The rest is added even when empty, so a text that ends with CR LF yields one more, empty line.
  // The line counts below therefore also show a stray break at the end.
  lines.push_back(text.substr(start));
  return lines;
}

TEST(QuotedPrintable, EscapesEqualsControlsAndHighBytes) {
  // CR and LF are escaped like other controls, so a line end in the input never becomes a real
  // one. A blank is escaped only at the very end. The explicit lengths keep the NUL byte in the
  // input.
  const Pair cases[] = {
      {"", ""},
      {"plain text ~!", "plain text ~!"},
      {"a=b", "a=3Db"},
      {"one\r\ntwo", "one=0D=0Atwo"},
      {string("t\tab\x7F\x80\xFF", 7), "t=09ab=7F=80=FF"},
      {string("nul\0", 4), "nul=00"},
      {"ends with blank ", "ends with blank=20"},
      {"inner blank kept", "inner blank kept"},
  };
  for (const Pair& c : cases) EXPECT_EQ(net::QuotedPrintableEncode(c.in), c.out) << c.in;
}

TEST(QuotedPrintable, SeventySixCharactersStayOneLine) {
  EXPECT_EQ(net::QuotedPrintableEncode(string(76, 'x')), string(76, 'x'));
  // A line that is continued holds 75 characters plus the "=", which leaves two of the 77 for the
  // next.
  EXPECT_EQ(net::QuotedPrintableEncode(string(77, 'x')),
            string(75, 'x') + "=\r\n" + "xx");
  // The last line has no "=", so it may hold 76 as well.
  EXPECT_EQ(net::QuotedPrintableEncode(string(151, 'x')),
            string(75, 'x') + "=\r\n" + string(76, 'x'));
}

TEST(QuotedPrintable, LongLineIsCutWithSoftBreaks) {
  // A 200-character body line with its line end: 206 encoded characters.
  string encoded = net::QuotedPrintableEncode(string(200, 'a') + "\r\n");
  // The body's own line end is escaped, so splitting at CR LF finds soft breaks only.
  std::vector<string> lines = Lines(encoded);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], string(75, 'a') + "=");
  EXPECT_EQ(lines[1], string(75, 'a') + "=");
  // 200 less twice 75 leaves 50 letters, and the escaped line end adds six characters.
  EXPECT_EQ(lines[2], string(50, 'a') + "=0D=0A");
}

TEST(QuotedPrintable, CutNeverSplitsAnEscape) {
  // The "=3D" group would straddle the 75-character mark at each offset.
  for (size_t prefix : {73u, 74u, 75u}) {
    // After 73 letters the escape would take characters 74 to 76, after 74 letters 75 to 77; after
    // 75 letters it begins just past the mark.
    string text = string(prefix, 'x') + "=" + string(100, 'y');
    string encoded = net::QuotedPrintableEncode(text);
    std::vector<string> lines = Lines(encoded);
    for (size_t n = 0; n < lines.size(); ++n) {
      string content = lines[n];
      // The soft break's "=" is taken off first, so that the length counts content alone and the
      // search below meets only the "=" of escapes.
      if (n + 1 < lines.size()) {
        ASSERT_TRUE(content.ends_with("=")) << content;
        content.pop_back();
        EXPECT_LE(content.size(), 75u);
      }
      // Both hex digits must follow on the same line, so the index of the second one has to lie
      // inside it.
      for (size_t i = content.find('='); i != string::npos; i = content.find('=', i + 1))
        EXPECT_LT(i + 2, content.size()) << "escape split at line " << n << ", prefix " << prefix;
    }
    EXPECT_EQ(net::QuotedPrintableDecode(encoded), text) << prefix;
  }
}

TEST(QuotedPrintable, DecodeReversesEncode) {
  string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  all += "text .\r\n.line\n\nend ";
  // Tripling the text puts its closing blank twice in the middle and once at the end, where it is
  // encoded differently.
  EXPECT_EQ(net::QuotedPrintableDecode(net::QuotedPrintableEncode(all + all + all)),
            all + all + all);
  // A soft break may end in CR LF or a bare LF, hex digits may be lower case, and the cut-off "=4"
  // stays as it is.
  EXPECT_EQ(net::QuotedPrintableDecode("a=\r\nb=\nc=3d=4"), "abc==4");
}

TEST(Base64, Rfc4648Vectors) {
  const Pair cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const Pair& c : cases) {
    EXPECT_EQ(net::Base64Encode(c.in), c.out);
    EXPECT_EQ(net::Base64Decode(c.out), c.in);
  }
  // The six-bit groups are 63, 63, 59 and 61, which reaches "/", the last character of the
  // alphabet.
  EXPECT_EQ(net::Base64Encode("\xFF\xFE\xFD"), "//79");
}

TEST(Base64, LineBrokenFormHasCrLfAfterEveryFullLine) {
  // 56 bytes also encode to 76 characters, padding included, yet get no break; 57 bytes fill the
  // line without padding and get one, hence 78.
  string flat56 = net::Base64Encode(string(56, 'q'));
  EXPECT_EQ(net::Base64EncodeLines(string(56, 'q')), flat56);  // short: no break
  string full = net::Base64EncodeLines(string(57, 'q'));
  EXPECT_EQ(full.size(), 78u);
  EXPECT_TRUE(full.ends_with("\r\n"));
  // 120 bytes are 57 + 57 + 6. The short last line has no CR LF after it, or a fourth, empty line
  // would appear.
  string longer = net::Base64EncodeLines(string(120, 'q'));
  std::vector<string> lines = Lines(longer);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 76u);
  EXPECT_EQ(lines[1].size(), 76u);
  EXPECT_EQ(lines[2], net::Base64Encode(string(6, 'q')));
  EXPECT_EQ(net::Base64Decode(longer), string(120, 'q'));
}

TEST(Base64, DecodeSkipsForeignCharacters) {
  EXPECT_EQ(net::Base64Decode(" Zm9v\r\nYmFy \t"), "foobar");
  // Unlike a foreign character, "=" is not skipped: it ends the decoding.
  EXPECT_EQ(net::Base64Decode("Zm9v=YmFy"), "foo");
}

// Every byte value at every place of the last group and of whole groups.
TEST(Base64, EveryByteReadsBackAtEveryPlace) {
  // Sizes 1 to 7 give last groups of one, two and three bytes, with up to two whole groups before
  // them.
  for (size_t size = 1; size <= 7; ++size) {
    for (size_t place = 0; place < size; ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        string data(size, '\x5a');
        data[place] = static_cast<char>(byte);
        const string encoded = net::Base64Encode(data);
        // The division rounds up to whole groups: 4 bytes give 6 / 3 = 2 groups, 8 characters.
        ASSERT_EQ(encoded.size(), (size + 2) / 3 * 4);
        ASSERT_EQ(net::Base64Decode(encoded), data) << size << " " << place << " " << byte;
      }
    }
  }
}

// A list decodes value by value as Base64Decode does, wherever a value
// ends; a text with anything else than the alphabet, "=" and the
// separator is left to the caller.
TEST(Base64, ListsDecodeValueByValue) {
  // An empty text has no values, but a separator at the end adds an empty one. Two characters
  // before an "=" carry 12 bits and give one byte; a lone "Z" carries 6 and gives none.
  const struct {
    string text;
    std::vector<string> values;  // empty with ok false: refused
    bool ok = true;
  } cases[] = {
      {"", {}},
      {"Zg==", {"f"}},
      {"Zm9v,Zm8=,Zg==,", {"foo", "fo", "f", ""}},
      {",,Zm9vYmFy,", {"", "", "foobar", ""}},
      {"Zm9", {"fo"}},                          // no padding: the bits there are
      {"Zg==Zg==,Zm=9v,=Zg,Z", {"f", "f", "", ""}},  // decoding ends at the first "="
      {"Zm9v YmFy", {}, false},
      {"Zm9v,\"Zg==\"", {}, false},
      {"Zm9v,Zg-=", {}, false},
      {string("Zm9v\0,Zg==", 10), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const string& text = c.text;
    // The function gets a bare pointer, so the room must suffice beforehand: three bytes for each
    // four characters and three more for an incomplete group.
    string out(text.size() / 4 * 3 + 3, '\0');
    std::vector<size_t> ends;
    ASSERT_EQ(net::Base64DecodeList(text, ',', out.data(), ends), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(ends.size(), c.values.size());
    // The values lie in the buffer back to back, and each end is the offset just past its value.
    // "Zm9v,Zm8=,Zg==," gives 3, 5, 6, 6, the repeated 6 being the empty value.
    size_t start = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
      EXPECT_EQ(out.substr(start, ends[i] - start), c.values[i]) << "value " << i;
      start = ends[i];
    }
  }
}

TEST(Md5, Rfc1321Vectors) {
  EXPECT_EQ(net::Md5HexLower(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(net::Md5HexLower("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(net::Md5HexUpper("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
  // The digest is the 16 raw bytes, not the 32 hex digits.
  EXPECT_EQ(net::Md5Digest("abc").size(), 16u);
}

TEST(Hmac, Rfc2202Vectors) {
  EXPECT_EQ(net::HexLower(net::HmacMd5(string(16, '\x0b'), "Hi There")),
            "9294727a3638bb1c13f48ef8158bfc9d");
  EXPECT_EQ(net::HexLower(net::HmacMd5("Jefe", "what do ya want for nothing?")),
            "750c783e6ab0b503eaa86e310a5db738");
  EXPECT_EQ(net::HexLower(net::HmacSha1(string(20, '\x0b'), "Hi There")),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(net::HexLower(net::HmacSha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  // A key longer than the block is hashed first.
  EXPECT_EQ(net::HexLower(net::HmacMd5(string(80, '\xaa'),
                                       "Test Using Larger Than Block-Size Key - Hash Key First")),
            "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
}

TEST(SmtpAuth, CramMd5Rfc2195Example) {
  // The challenge is passed in Base64, as a server sends it. The expected answer is the Base64
  // form of the user name, a blank and the HMAC-MD5 in lower-case hex.
  string challenge = net::Base64Encode("<1896.697170952@postoffice.reston.mci.net>");
  EXPECT_EQ(net::SmtpCramResponse(net::SmtpAuthType::kCramMd5, "tim", "tanstaaftanstaaf",
                                  challenge),
            "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  // The length 13 counts both NULs, 1 + 3 + 1 + 8; without it the string would end at the first
  // one.
  EXPECT_EQ(net::SmtpPlainResponse("tim", "tanstaaf"), net::Base64Encode(string("\0tim\0tanstaaf", 13)));
}

TEST(UrlDecode, PercentAndPlus) {
  // An escape that is cut short or has a wrong digit stays as written. "%2B" yields a plus that is
  // not turned into a blank afterwards.
  const Pair cases[] = {
      {"a+b", "a b"},        {"%41%62c", "Abc"}, {"%4a%4A", "JJ"},  {"x%2B", "x+"},
      {"100%", "100%"},      {"%4", "%4"},       {"%zz1", "%zz1"},  {"%C3%A4", "\xC3\xA4"},
      {"a%26b", "a&b"},      {"", ""},
  };
  for (const Pair& c : cases) EXPECT_EQ(net::UrlDecode(c.in), c.out) << c.in;
  // The value ends at the first literal "&", while the escaped one belongs to it; decoding before
  // cutting would leave only "Smith ".
  EXPECT_EQ(net::UrlDecodeFormValue("Smith+%26+Co&x=1"), "Smith & Co");
  EXPECT_EQ(net::UrlDecodeFormValue("no+amp"), "no amp");
}

}  // namespace
