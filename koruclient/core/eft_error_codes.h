// The library's result codes and the table of their texts. Result codes are
// one number space shared with the card payment gateway: 50001 means no
// error, and every code the service returns travels unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace koruclient {

// The codes the library sets itself.
inline constexpr int32_t ERROR_CODE_NO_ERROR = 50001;
inline constexpr int32_t ERROR_CODE_PAN_FAILED_LUHN = 51617;
inline constexpr int32_t ERROR_CODE_ISSUE_NUMBER = 51627;
inline constexpr int32_t ERROR_CODE_CONNECTION = 51640;
inline constexpr int32_t ERROR_CODE_AMOUNT = 51653;
inline constexpr int32_t ERROR_CODE_TRANSACTION_REF = 51656;
inline constexpr int32_t ERROR_CODE_AUX_DATA = 51658;
inline constexpr int32_t ERROR_CODE_GUID = 51659;
inline constexpr int32_t ERROR_CODE_CSC = 51665;  // has no row in the table

// The text of `code`, exactly as stored (some rows keep the blanks or TABs
// that pad them to a common width); "?" for a code without a row.
std::string_view ErrorCodeText(int32_t code);

// The number of rows, and the row at `index` (0 <= index < count) in
// ascending code order: for callers that list the table.
size_t ErrorCodeCount();
int32_t ErrorCodeAt(size_t index);

}  // namespace koruclient
