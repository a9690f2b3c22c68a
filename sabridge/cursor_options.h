// Cursor flags of the data components -> the client library's cursor option.
#pragma once

#include <cstdint>

namespace sabridge {

enum CursorFlags : int32_t {
  kDynamicScroll = 1,  // adds nothing
  kNoScroll = 2,       // wins over kInsensitive
  kInsensitive = 4,
  kReadOnly = 8,
};

uint32_t CursorOption(int32_t flags);

}  // namespace sabridge
