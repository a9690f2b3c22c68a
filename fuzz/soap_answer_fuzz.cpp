// Answers of the card processor's service: whatever comes back, reading it
// either gives records or fails with the reader's own exceptions (an
// unreadable answer, a SOAP fault, an amount that is no number); it never
// crashes, hangs or throws anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "koruclient/core/KORUSoapTransaction.h"
#include "koruclient/core/ResultConversion.h"
#include "koruclient/core/SoapAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace koruclient;
  if (size == 0) return 0;
  // The first byte picks the operation whose answer the rest is read as.
  static const char* const kOperations[] = {"Authorise", "GetTransactions", "Settle",
                                            "GetBinInfo", "CreateToken"};
  const char* operation = kOperations[data[0] % 5];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    const TSoapAnswer answer(text, operation, kServiceNamespace);
    switch (data[0] % 5) {
      case 0: ToTransactionResult(answer.TransactionResult()); break;
      case 1:
        for (const SoapTransactionSummary& s : answer.TransactionSummaries()) ToTransactionSummary(s);
        break;
      case 2: answer.Integer(); break;
      case 3: answer.CardInfo(); break;
      default: answer.TokenResponse(); break;
    }
  } catch (const ESoapAnswerError&) {
  } catch (const ERemotableException&) {
  } catch (const vcl::EConvertError&) {
  } catch (...) {
    std::abort();
  }
  return 0;
}
