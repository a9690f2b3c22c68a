// The demo site's answer to any upload: it never fails, and every section
// of its answer reads back record by record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "demo/DemoSite.h"
#include "lib/CsvData.h"
#include "vcl/StringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sections(reinterpret_cast<const char*>(data), size);
  TDemoSite site;
  std::string summary;
  const std::string answer = site.Answer({{"action", "upload"}}, sections, summary);
  vcl::TStringList lines;
  lines.SetText(answer);
  TCsvData index(lines);
  for (int s = 0; s < index.SectionCount(); ++s) {
    TCsvData reader(lines, index.SectionName(s));
    for (; !reader.Eof(); reader.Next()) {
    }
  }
  site.View();
  return 0;
}
