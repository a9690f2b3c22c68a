// Base64 (standard alphabet, "=" padding), in the two forms the system
// stores: one unbroken line, and lines of 76 characters each followed by
// CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace net {

// The whole encoding on one line.
std::string Base64Encode(std::string_view data);

// CR LF after the 76 characters of every complete group of 57 input bytes,
// also after the last group when it is complete; a shorter last line (even
// one padded to 76 characters) has none.
std::string Base64EncodeLines(std::string_view data);

// Decodes either form. Characters outside the alphabet (line ends,
// blanks, anything else) are skipped and decoding ends at the first "=",
// so a value that was never encoded decodes to something rather than
// failing.
std::string Base64Decode(std::string_view text);

// The same two routines appending to `out`, for callers that encode or
// decode many values into one buffer.
void Base64EncodeAppend(std::string_view data, std::string& out);
void Base64DecodeAppend(std::string_view text, std::string& out);

// Decoding into a buffer of the caller's, which must have room for
// text.size() / 4 * 3 + 3 bytes.
// Base64DecodeTo decodes the whole text as Base64Decode does and returns
// the number of bytes written.
size_t Base64DecodeTo(std::string_view text, char* out);
// Base64DecodeGroups decodes only the leading groups of four alphabet
// characters, up to the first group holding any other character, and
// returns the number of characters it used (a multiple of four); the
// bytes written are three for every four of them. A reader that must find
// where a value ends can decode most of it while looking.
size_t Base64DecodeGroups(std::string_view text, char* out);
// Base64DecodeList decodes a list of values joined by `separator` (empty
// values included: at the start, between two separators, at the end), each
// as Base64DecodeTo decodes it, one after another into `out`; `ends` gets
// where each value's bytes end. It takes only texts made of alphabet
// characters, "=" and the separator: for any other it returns false,
// leaving `out` and `ends` undefined. An empty text has no values.
bool Base64DecodeList(std::string_view text, char separator, char* out, std::vector<size_t>& ends);

}  // namespace net
