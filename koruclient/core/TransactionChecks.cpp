/*
 * Validates payment input and reduces it to one code and one text. The two authorise checks pass a
 * single TCheckResult through a row of helpers that write to it only on failure, so call order
 * decides which failure survives. Text limits count UTF-16 units, while the card number is judged
 * on its ASCII digits alone.
 */
#include "koruclient/core/TransactionChecks.h"

#include "koruclient/core/CurrencyText.h"
#include "koruclient/core/eft_error_codes.h"
#include "platform/com/com_guid.h"

namespace koruclient {

namespace {

constexpr size_t kMinPanDigits = 13;
constexpr size_t kMinTransactionRef = 6;
constexpr size_t kMaxTransactionRef = 15;
constexpr size_t kMaxIssueNumber = 2;
constexpr size_t kMaxCsc = 4;
// Amounts here are scaled by 10000, so 0.10 is 1000.
constexpr TCurrency kMinAmount = 1000;  // 0.10

// Length of the UTF-8 sequence that `lead` starts, 0 when it starts none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5 upwards
  // lies past U+10FFFF; all of these yield 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

void Fail(TCheckResult& result, int32_t code, std::string message) {
  result.fErrorCode = code;
  result.fErrorMessage = std::move(message);
}

// The checks Authorise and AuthoriseToken share after the transaction
// reference: auxiliary data without its encoding method, then the amount.
void CheckAuxDataAndAmount(TCheckResult& result, const TPaymentParams& payment) {
  if (!payment.fAuxData.empty() && payment.fAuxDataEncodingMethod.empty()) {
    Fail(result, ERROR_CODE_AUX_DATA, "Missing AuxDataEncodingMethod.");
  }
  const std::string& amount = payment.fAmount;
  // The empty test must come first: it reports a missing amount as a failed check before
  // DecimalFromText can raise on it.
  if (amount.empty() || DecimalIsBelow(DecimalFromText(amount), kMinAmount)) {
    Fail(result, ERROR_CODE_AMOUNT, "Amount can not be less than 0.10");
  }
}

void CheckTransactionRef(TCheckResult& result, const std::string& ref) {
  const size_t length = WideLength(ref);
  if (length < kMinTransactionRef || length > kMaxTransactionRef) {
    Fail(result, ERROR_CODE_TRANSACTION_REF,
         "TransactionRef is less than 6 or greater than 15 charecters.");
  }
}

void CheckCsc(TCheckResult& result, const std::string& csc) {
  if (WideLength(csc) > kMaxCsc) Fail(result, ERROR_CODE_CSC, "CSC maximum size 4 digits");
}

void CheckGuid(TCheckResult& result, const std::string& guid) {
  // An empty GUID passes, so the field is optional.
  if (!guid.empty() && !IsGuidText(guid)) {
    Fail(result, ERROR_CODE_GUID, "Invalid GUID format : " + guid);
  }
}

// A default TCheckResult holds code 0, which Passed() counts as a failure, so a check that starts
// clean must start from this value.
TCheckResult Passing() {
  return TCheckResult{ERROR_CODE_NO_ERROR, ""};
}

}  // namespace

bool TCheckResult::Passed() const { return fErrorCode == ERROR_CODE_NO_ERROR; }

// For 4111111111111111 the undoubled digits add 8, the doubled ones 14 + 8, and the total of 30
// passes.
bool PanPassesLuhn(std::string_view pan) {
  std::string digits;
  for (char c : pan) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.size() < kMinPanDigits) return false;
  int sum = 0;
  bool doubled = false;  // the rightmost digit is position 1, not doubled
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int digit = *it - '0';
    if (doubled) {
      digit *= 2;
      // Same as adding the two digits: 7 doubles to 14, which becomes 5.
      if (digit > 9) digit -= 9;
    }
    // Reducing at every step keeps the sum below 10, so a very long input cannot overflow it.
    sum = (sum + digit) % 10;
    doubled = !doubled;
  }
  return sum == 0;
}

int32_t CheckPan(std::string_view pan) {
  return PanPassesLuhn(pan) ? ERROR_CODE_NO_ERROR : ERROR_CODE_PAN_FAILED_LUHN;
}

bool IsGuidText(std::string_view text) {
  plat::GUID guid;
  return plat::CLSIDFromString(text, &guid) == plat::S_OK;
}

size_t WideLength(std::string_view text) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t length = SequenceLength(static_cast<unsigned char>(text[i]));
    for (size_t k = 1; k < length; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        length = 0;
        break;
      }
    }
    // Only the bad byte is consumed, so the bytes after it are examined afresh: E2 82 41 counts as
    // three units.
    if (length == 0) {
      ++units;
      ++i;
      continue;
    }
    units += length == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
    i += length;
  }
  return units;
}

TCheckResult CheckAuthorise(const TAuthoriseParams& params) {
  TCheckResult result;
  result.fErrorCode = CheckPan(params.fCard.fPAN);
  result.fErrorMessage = std::string(ErrorCodeText(result.fErrorCode));
  // Skipped after a bad card number, so a short reference cannot hide 51617; the later checks
  // still can.
  if (result.Passed()) CheckTransactionRef(result, params.fPayment.fTransactionRef);
  CheckAuxDataAndAmount(result, params.fPayment);
  if (WideLength(params.fCard.fIssueNumber) > kMaxIssueNumber) {
    Fail(result, ERROR_CODE_ISSUE_NUMBER, "IssueNumber maximum size 2 digits");
  }
  CheckCsc(result, params.fCSC);
  CheckGuid(result, params.fPayment.fTxRefGUID);
  return result;
}

TCheckResult CheckAuthoriseToken(const TAuthoriseTokenParams& params) {
  TCheckResult result = Passing();
  CheckTransactionRef(result, params.fPayment.fTransactionRef);
  CheckAuxDataAndAmount(result, params.fPayment);
  CheckCsc(result, params.fCSC);
  CheckGuid(result, params.fPayment.fTxRefGUID);
  return result;
}

TCheckResult CheckCreateToken(const TCreateTokenParams& params) {
  const int32_t code = CheckPan(params.fCard.fPAN);
  return TCheckResult{code, std::string(ErrorCodeText(code))};
}

TCheckResult CheckGetBinInfo(std::string_view pan) {
  // The text is given here because the table's row for 51640 is only a general one.
  if (pan.empty()) return TCheckResult{ERROR_CODE_CONNECTION, "Missing PAN"};
  return Passing();
}

}  // namespace koruclient
