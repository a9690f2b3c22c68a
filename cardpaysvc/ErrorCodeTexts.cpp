/*
 * Holds the process-wide list of result code texts: start-up parses the compiled-in resource into
 * it, and lookups search it until shut-down drops it.
 */
#include "cardpaysvc/ErrorCodeTexts.h"

#include <memory>
#include <string_view>

#include "cardpaysvc/Resources.h"
#include "vcl/Exception.h"

vcl::TStringList* ErrorCodeTexts = nullptr;

namespace {

constexpr std::string_view kResourceName = "TXT_MERROW_ERROR_CODES";

std::unique_ptr<vcl::TStringList> g_texts;

}  // namespace

void InitializeErrorCodeTexts() {
  const TCardPayResource* found = nullptr;
  for (size_t i = 0; i < CardPayResourcesCount; ++i)
    if (CardPayResources[i].Name == kResourceName) found = &CardPayResources[i];
  if (found == nullptr) throw vcl::Exception("Resource " + std::string(kResourceName) + " not found");
  // Filled before it replaces the current list, so an exception while parsing leaves that one in
  // place.
  auto texts = std::make_unique<vcl::TStringList>();
  texts->SetText(found->Bytes);
  g_texts = std::move(texts);
  ErrorCodeTexts = g_texts.get();
}

void FinalizeErrorCodeTexts() {
  // Cleared before the list it points to is destroyed.
  ErrorCodeTexts = nullptr;
  g_texts.reset();
}

std::string ErrorCodeText(int32_t code) {
  if (ErrorCodeTexts == nullptr) return std::string();
  return ErrorCodeTexts->Value(std::to_string(code));
}
