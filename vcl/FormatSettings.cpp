/*
 * Hands every caller the same mutable settings object.
 */
#include "vcl/FormatSettings.h"

namespace vcl {

TFormatSettings& FormatSettings() {
  // Built on first call, so static initialisers may use it.
  static TFormatSettings settings;
  return settings;
}

}  // namespace vcl
