// BSTR, the wide text of COM, and ComBstr, its owner.
//
// A BSTR points at UTF-16 characters (char16_t) that end with a NUL and are
// preceded by a 32-bit length in bytes (without the NUL), so a BSTR may
// hold NULs itself. A null BSTR is the empty text wherever one is read.
// BSTRs come from the system's allocator, so one allocated by any module
// of the process (a server library or the program) may be freed by any
// other. Whoever receives a BSTR through an out parameter frees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// A new BSTR holding the NUL-terminated `text`; nullptr for a null `text`
// or when memory is short.
BSTR SysAllocString(const OLECHAR* text);
// A new BSTR of `length` characters copied from `text`, or all NULs for a
// null `text`; nullptr when memory is short or the length does not fit the
// 32-bit byte count.
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
// Frees `text`; a null one is ignored.
void SysFreeString(BSTR text);
// Characters in `text`, 0 for a null one.
uint32_t SysStringLen(BSTR text);

// A new BSTR with the UTF-8 `text` in UTF-16 (platform/com/com_utf16.h);
// nullptr when memory is short.
BSTR SysAllocStringUtf8(std::string_view text);
// The BSTR's text as UTF-8; "" for a null one.
std::string Utf8FromBstr(BSTR text);

// Owns one BSTR (or none) and frees it; copies are new BSTRs. Allocation
// failures raise std::bad_alloc, like the standard strings.
class ComBstr {
 public:
  ComBstr() = default;
  explicit ComBstr(std::string_view utf8);
  explicit ComBstr(std::u16string_view text);
  ComBstr(const ComBstr& other);
  ComBstr(ComBstr&& other) noexcept : text_(other.Detach()) {}
  ComBstr& operator=(ComBstr other) noexcept;
  ~ComBstr() { SysFreeString(text_); }

  // Takes over `text`, which this object frees from now on.
  static ComBstr Attach(BSTR text);

  BSTR Get() const { return text_; }
  // Frees the current text and gives the place for an out parameter.
  BSTR* Out();
  // Hands the text over to the caller (who frees it); this object is empty
  // afterwards.
  BSTR Detach();

  uint32_t Length() const { return SysStringLen(text_); }
  std::string Utf8() const { return Utf8FromBstr(text_); }
  std::u16string_view View() const { return {text_ != nullptr ? text_ : u"", Length()}; }

 private:
  BSTR text_ = nullptr;
};

}  // namespace plat
