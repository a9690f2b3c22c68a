/*
 * Hands the text to the platform's atomic write, with mode 0644.
 */
#include "demo/DemoFiles.h"

#include "platform/files.h"

bool WriteWhole(const std::string& path, const std::string& text) {
  return plat::WriteFile(path, text, 0644, plat::FileWrite::kAtomic);
}
