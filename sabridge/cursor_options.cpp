/*
 * Picks at most one scroll mode, then adds read-only: flags 14 give no-scroll with read-only, and
 * insensitive is dropped.
 */
#include "sabridge/cursor_options.h"

#include "sqlany/sqlca.h"

namespace sabridge {

uint32_t CursorOption(int32_t flags) {
  uint32_t option = 0;
  if (flags & kNoScroll) {
    option = SQLANY_CURSOR_NO_SCROLL;
  } else if (flags & kInsensitive) {
    option = SQLANY_CURSOR_INSENSITIVE;
  }
  if (flags & kReadOnly) option |= SQLANY_CURSOR_READONLY;
  return option;
}

}  // namespace sabridge
