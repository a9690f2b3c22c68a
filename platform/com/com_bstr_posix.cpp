/*
 * Keeps each BSTR in one malloc block: byte count, characters, closing NUL. Callers get the
 * address of the characters, and freeing or measuring steps back over the count. The allocating
 * functions all end in SysAllocStringLen, which signals failure with a null; ComBstr turns that
 * null into std::bad_alloc.
 */
#include "platform/com/com_bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/com/com_utf16.h"

namespace plat {

namespace {

// The 32-bit byte count in front of the characters.
constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* PrefixOf(BSTR text) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  const uint64_t bytes = uint64_t{length} * sizeof(OLECHAR);
  // The size is computed in 64 bits: a length of 0x80000000 gives 0x100000000 bytes and is refused
  // here, where 32 bits would have wrapped to 0.
  if (bytes > UINT32_MAX - kPrefix - sizeof(OLECHAR)) return nullptr;
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const uint32_t byte_count = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byte_count, kPrefix);
  BSTR result = reinterpret_cast<BSTR>(block + kPrefix);
  if (text != nullptr) {
    std::memcpy(result, text, bytes);
  } else {
    std::memset(result, 0, bytes);
  }
  // For "ab" the count is 4, the block 10 bytes, and this NUL goes to index 2, outside the count.
  result[length] = u'\0';
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(PrefixOf(text));
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, PrefixOf(text), kPrefix);
  return bytes / sizeof(OLECHAR);
}

BSTR SysAllocStringUtf8(std::string_view text) {
  try {
    const std::u16string wide = Utf16FromUtf8(text);
    // Checked before the cast, which would silently cut a longer size.
    if (wide.size() > UINT32_MAX) return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::string Utf8FromBstr(BSTR text) {
  if (text == nullptr) return "";
  return Utf8FromUtf16(std::u16string_view(text, SysStringLen(text)));
}

ComBstr::ComBstr(std::string_view utf8) : text_(SysAllocStringUtf8(utf8)) {
  if (text_ == nullptr) throw std::bad_alloc();
}

ComBstr::ComBstr(std::u16string_view text) {
  if (text.size() > UINT32_MAX) throw std::bad_alloc();
  text_ = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  if (text_ == nullptr) throw std::bad_alloc();
}

ComBstr::ComBstr(const ComBstr& other) {
  // A copy of no text stays null instead of becoming an allocated empty one.
  if (other.text_ == nullptr) return;
  text_ = SysAllocStringLen(other.text_, other.Length());
  if (text_ == nullptr) throw std::bad_alloc();
}

// The copy is made in the parameter, before the swap, so a failed allocation leaves this object
// unchanged. The old text is freed along with the parameter.
ComBstr& ComBstr::operator=(ComBstr other) noexcept {
  std::swap(text_, other.text_);
  return *this;
}

ComBstr ComBstr::Attach(BSTR text) {
  ComBstr owner;
  owner.text_ = text;
  return owner;
}

BSTR* ComBstr::Out() {
  SysFreeString(text_);
  text_ = nullptr;
  return &text_;
}

BSTR ComBstr::Detach() { return std::exchange(text_, nullptr); }

}  // namespace plat
