/*
 * Converts between text and the native buffers of string and variable-length byte fields.
 * TStringField reads through its owning dataset and writes a zero-terminated buffer; its numeric
 * accessors go through that text in both directions. TVarBytesField keeps a two-byte length ahead
 * of its bytes, so zero bytes inside a value survive its conversions.
 */
#include "vcl/StringFields.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vcl/DataSet.h"
#include "vcl/StrConv.h"

namespace vcl {

std::string TStringField::GetAsString() const {
  // A dataset that keeps the text lends it: the string is then made at its
  // size at once, not grown from empty.
  std::string_view held;
  if (OwnDataSet().FieldTextView(const_cast<TStringField&>(*this), held)) return std::string(held);
  std::string text;
  AppendAsStringValue(text);
  return text;
}

void TStringField::AppendAsStringValue(std::string& out) const {
  OwnDataSet().AppendFieldText(const_cast<TStringField&>(*this), out);
}

// An empty text is not a number, so it raises EConvertError and does not read as 0.
int32_t TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
int64_t TStringField::GetAsLargeInt() const { return StrToInt64(GetAsString()); }
double TStringField::GetAsFloat() const { return StrToFloat(GetAsString()); }

bool TStringField::GetAsBoolean() const {
  std::string text = GetAsString();
  // strchr also finds the terminating zero of "TtYy", so without the empty test an empty text
  // would read as true.
  return !text.empty() && std::strchr("TtYy", text[0]) != nullptr;
}

void TStringField::SetAsStringValue(std::string_view v) {
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  // Keeps the last byte zero as terminator: with Size 20 the buffer has 21 bytes and takes at most
  // 20 characters.
  size_t length = std::min(v.size(), buffer.size() - 1);
  std::memcpy(buffer.data(), v.data(), length);
  SetData(buffer.data());
}

void TStringField::SetAsIntegerValue(int32_t v) { SetAsStringValue(IntToStr(v)); }
void TStringField::SetAsLargeIntValue(int64_t v) { SetAsStringValue(IntToStr(v)); }
void TStringField::SetAsFloatValue(double v) { SetAsStringValue(FloatToStr(v)); }

std::string TVarBytesField::GetAsString() const {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  if (!GetData(buffer.data())) return "";
  uint16_t length = 0;
  std::memcpy(&length, buffer.data(), sizeof(length));
  // Limits the stored length to the bytes that follow it, so the copy stays inside the buffer.
  length = static_cast<uint16_t>(std::min(int{length}, DataSize() - 2));
  return std::string(reinterpret_cast<const char*>(buffer.data()) + 2, length);
}

void TVarBytesField::SetAsStringValue(std::string_view v) {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  // DataSize() allows at most 65535 bytes after the prefix, so the cut length fits in 16 bits.
  uint16_t length = static_cast<uint16_t>(std::min(v.size(), buffer.size() - 2));
  std::memcpy(buffer.data(), &length, sizeof(length));
  std::memcpy(buffer.data() + 2, v.data(), length);
  SetData(buffer.data());
}

}  // namespace vcl
