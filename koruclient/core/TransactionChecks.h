// The input checks the transaction object makes before it calls the
// service. A failing check ends the operation with its code and text in the
// result object, and no request is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "koruclient/core/OperationParams.h"

namespace koruclient {

// The outcome of an operation's checks: ERROR_CODE_NO_ERROR (50001) when
// they pass.
struct TCheckResult {
  int32_t fErrorCode = 0;
  std::string fErrorMessage;

  bool Passed() const;
};

// The Luhn rule over the digits of `pan` (everything else, blanks and
// dashes, is dropped); fewer than 13 digits fail.
bool PanPassesLuhn(std::string_view pan);

// ERROR_CODE_NO_ERROR when the card number passes, else
// ERROR_CODE_PAN_FAILED_LUHN.
int32_t CheckPan(std::string_view pan);

// A GUID in its braced registry form, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
// with hexadecimal digits of either case, and nothing else: what
// CLSIDFromString accepts (platform/com/com_guid.h).
bool IsGuidText(std::string_view text);

// The length of a UTF-8 text in UTF-16 code units: the length the caller's
// wide text had. A byte that starts no valid sequence counts as one unit.
size_t WideLength(std::string_view text);

// The checks of Authorise, in order; every failing check replaces the code
// and text of an earlier one, so the last failing check decides. Raises
// EConvertError when the amount is not empty and not a decimal number (the
// operation then fails as a call).
TCheckResult CheckAuthorise(const TAuthoriseParams& params);

// The checks of AuthoriseToken: those of Authorise without the card number,
// the transaction reference checked unconditionally. Raises as above.
TCheckResult CheckAuthoriseToken(const TAuthoriseTokenParams& params);

// The card-number check of CreateToken, with the table text of its code.
TCheckResult CheckCreateToken(const TCreateTokenParams& params);

// GetBinInfo refuses an empty card number with 51640 "Missing PAN".
TCheckResult CheckGetBinInfo(std::string_view pan);

}  // namespace koruclient
