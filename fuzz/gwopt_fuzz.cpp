// The XML options file: any file content loads or fails cleanly for both
// programs, on a first load and on a reload with changed values.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/DebugDump.h"
#include "lib/EmailSender.h"
#include "lib/GwOpt.h"

namespace {

// One file per fuzzing process, rewritten for every input and removed at
// exit; in memory where the machine has /dev/shm.
char g_path[64];

const char* OptionsFile() {
  if (g_path[0] == '\0') {
    std::snprintf(g_path, sizeof g_path, "%s/gwopt_fuzz_XXXXXX",
                  access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    const int fd = mkstemp(g_path);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(g_path); });
  }
  return g_path;
}

void WriteOptionsFile(const std::string& text) {
  std::ofstream file(OptionsFile(), std::ios::binary | std::ios::trunc);
  file.write(text.data(), std::streamsize(text.size()));
  if (!file) std::abort();
}

// Loads `text` and then a variant of it in which the values differ, so
// the change marks are worked out too.
void LoadTwice(TGwProgram program, const std::string& text) {
  TGwOpt options(program);
  TDebugDump dumper;
  TEMailUserMessages messages(options, dumper);
  WriteOptionsFile(text);
  LoadOptionsFile(OptionsFile(), options, &messages);
  std::string changed = text;
  for (char& c : changed)
    if (c == '1') c = '2';
  WriteOptionsFile(changed);
  LoadOptionsFile(OptionsFile(), options, &messages);
  std::string subject, body;
  options.FindTemplate("welcome", subject, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The log keeps lines in memory (capped), so formatting runs as well.
  ProcessLog().Switches.LogBufferWhileClosed = true;
  const std::string text(reinterpret_cast<const char*>(data), size);
  LoadTwice(TGwProgram::WebSync, text);
  LoadTwice(TGwProgram::CardPay, text);
  return 0;
}
