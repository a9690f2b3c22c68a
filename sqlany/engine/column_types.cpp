/*
 * Finds the type code and length under which a column is described, in one of two ways. A declared
 * type is split into lower-case words and the numbers in its parentheses, and the words then pick
 * the code while the numbers size it. Where no declaration exists, the values of the column are
 * scanned and the narrowest of a few types that holds them all is chosen. Both ways cap text and
 * binary lengths at kLongLength and keep no state between calls.
 */
#include "sqlany/engine/column_types.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "vcl/StrConv.h"

namespace sqlany {
namespace {

// "numeric ( 10 , 2 )" -> words {"numeric"} and numbers {10, 2}.
void Split(std::string_view declared, std::string* words, std::vector<int>* numbers) {
  bool in_parens = false;
  std::string current;
  // Ends the current piece: a number inside parentheses, a word outside. Empty pieces are skipped,
  // so runs of blanks and ", " add nothing.
  auto flush = [&] {
    if (current.empty()) return;
    if (in_parens) {
      // Sizes beyond int's range are clamped to it (atoi's overflow is undefined).
      long n = std::strtol(current.c_str(), nullptr, 10);
      numbers->push_back(static_cast<int>(std::clamp<long>(n, INT_MIN, INT_MAX)));
    } else {
      // Words are joined by one blank however they were spaced, so "DOUBLE   PRECISION" matches
      // "double precision".
      if (!words->empty()) words->push_back(' ');
      *words += vcl::LowerCase(current);
    }
    current.clear();
  };
  for (char c : declared) {
    if (c == '(') {
      flush();
      in_parens = true;
    } else if (c == ')') {
      flush();
      in_parens = false;
    } else if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      current.push_back(c);
    }
  }
  // The last word of a text such as "integer" has no separator after it to end it.
  flush();
}

int Clamp(int length) { return std::clamp(length, 1, kLongLength); }

bool IsDecimalWord(std::string_view w) {
  return w == "numeric" || w == "decimal" || w == "dec" || w == "money" || w == "smallmoney";
}

}  // namespace

bool TypeFromDeclaration(std::string_view declared, ColumnType* type) {
  std::string w;
  std::vector<int> n;
  Split(declared, &w, &n);
  // "numeric text(p,s)": how the engine declares an exact decimal column.
  if (w.ends_with(" text") && IsDecimalWord(w.substr(0, w.size() - 5))) w.resize(w.size() - 5);
  // -1 stands for "no size given"; the tests for first > 0 below treat a size of 0 the same way.
  int first = n.empty() ? -1 : n[0];
  auto set = [&](int code, int length) {
    type->code = code;
    type->length = length;
    return true;
  };
  if (w == "int" || w == "integer") return set(496, 4);
  if (w == "unsigned int" || w == "unsigned integer") return set(612, 4);
  if (w == "smallint") return set(500, 2);
  if (w == "unsigned smallint") return set(616, 2);
  if (w == "tinyint" || w == "unsigned tinyint") return set(604, 1);
  if (w == "bigint") return set(608, 8);
  if (w == "unsigned bigint") return set(620, 8);
  if (w == "double" || w == "double precision") return set(480, 8);
  // float(25) takes 8 bytes; float(24) and a bare float take 4.
  if (w == "float") return first > 24 ? set(480, 8) : set(482, 4);
  if (w == "real") return set(482, 4);
  if (w == "numeric" || w == "decimal" || w == "dec") {
    // The length packs both numbers: numeric(10,2) gives 10 + 256 * 2 = 522. With a precision
    // alone the scale is 0; with neither they are 30 and 6, giving 1566. The scale never exceeds
    // the precision.
    int precision = first > 0 ? std::min(first, 127) : 30;
    int scale = n.size() > 1 ? std::clamp(n[1], 0, precision) : (first > 0 ? 0 : 6);
    return set(484, precision + 256 * scale);
  }
  if (w == "money") return set(484, 19 + 256 * 4);
  if (w == "smallmoney") return set(484, 10 + 256 * 4);
  if (w == "bit") return set(624, 1);
  if (w == "date") return set(384, 10);
  if (w == "time") return set(388, 15);
  if (w == "timestamp" || w == "datetime" || w == "smalldatetime") return set(392, 26);
  // A missing size counts as 1, so a bare char has length 2.
  if (w == "char" || w == "character") return set(452, Clamp((first > 0 ? first : 1) + 1));
  if (w == "varchar" || w == "character varying" || w == "char varying")
    return set(448, Clamp((first > 0 ? first : 1) + 3));
  if (w == "binary" || w == "varbinary") return set(524, Clamp((first > 0 ? first : 1) + 3));
  if (w == "long varchar" || w == "text" || w == "clob") return set(456, kLongLength);
  if (w == "long binary" || w == "image" || w == "blob") return set(528, kLongLength);
  // The text form of 36 characters, plus 1 as for char.
  if (w == "uniqueidentifier") return set(452, 37);
  return false;
}

// The first pass notes which kinds occur and the longest text or blob; NULLs have no say. A second
// pass is needed only when numbers may have to be shown as text.
ColumnType TypeFromValues(size_t count, const std::function<ValueView(size_t)>& value) {
  bool any_int = false, any_real = false, any_text = false, any_blob = false;
  bool fits_int32 = true;
  size_t longest = 0;
  for (size_t i = 0; i < count; ++i) {
    const ValueView v = value(i);
    switch (v.kind) {
      case Value::Kind::kNull:
        break;
      case Value::Kind::kInteger:
        any_int = true;
        if (v.integer < INT32_MIN || v.integer > INT32_MAX) fits_int32 = false;
        break;
      case Value::Kind::kReal:
        any_real = true;
        break;
      case Value::Kind::kText:
        any_text = true;
        longest = std::max(longest, v.bytes.size());
        break;
      case Value::Kind::kBlob:
        any_blob = true;
        longest = std::max(longest, v.bytes.size());
        break;
    }
  }
  auto sized = [&](int code) {
    // Up to 255 bytes the default length of 258 is used; 300 bytes give 303.
    int length = longest > 255 ? Clamp(static_cast<int>(longest) + 3) : kDefaultVarcharLength;
    return ColumnType{code, length};
  };
  // Binary only if nothing but blobs and NULLs occur; a blob next to any other kind makes the
  // column text.
  if (any_blob && !any_text && !any_int && !any_real) return sized(524);
  if (any_text || any_blob) {
    char buffer[40];
    for (size_t i = 0; i < count; ++i) {  // numbers shown as text count too
      const ValueView v = value(i);
      if (!v.IsNull()) longest = std::max(longest, TextOf(v, buffer).size());
    }
    return sized(448);
  }
  // One real among integers makes the whole column double.
  if (any_real) return ColumnType{480, 8};
  // A single value outside 32 bits, such as 3000000000, widens the column to 8 bytes.
  if (any_int) return fits_int32 ? ColumnType{496, 4} : ColumnType{608, 8};
  // Reached with no rows or only NULLs.
  return ColumnType{448, kDefaultVarcharLength};
}

}  // namespace sqlany
