// Restores the process FormatSettings when a test ends.
#pragma once

#include "vcl/FormatSettings.h"

namespace vcl {

class SettingsGuard {
 public:
  SettingsGuard() : saved_(FormatSettings()) {}
  ~SettingsGuard() { FormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};

}  // namespace vcl
