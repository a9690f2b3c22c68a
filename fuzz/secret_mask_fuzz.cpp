// Secret masking: whatever the text and the secrets (overlapping, nested,
// repeated), no secret without a "*" survives, and text without any secret
// comes back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/SecretMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> secrets;
  const int count = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < count; ++i) secrets.push_back(input.ConsumeRandomLengthString(16));
  const std::string text = input.ConsumeRemainingBytesAsString();

  const std::string masked = net::MaskSecrets(text, secrets);
  bool any = false;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    any = any || text.find(secret) != std::string::npos;
    if (secret.find('*') == std::string::npos && masked.find(secret) != std::string::npos)
      std::abort();
  }
  if (!any && masked != text) std::abort();
  return 0;
}
