/*
 * Checks the table of error codes and the lookup of their texts. The first test walks the table by
 * index and compares it with ranges built independently, so a code added, lost or moved is
 * noticed. The second looks texts up by code, including codes that are not in the table.
 */
#include "koruclient/core/eft_error_codes.h"

#include <gtest/gtest.h>

#include <vector>

namespace koruclient {
namespace {

TEST(ErrorCodesTest, TableHoldsExactlyTheRangesOfTheFamilies) {
  std::vector<int32_t> expected = {50001};
  // Both ends are included, so a single code such as 51550 is a range with equal ends.
  auto add_range = [&](int32_t first, int32_t last) {
    for (int32_t code = first; code <= last; ++code) expected.push_back(code);
  };
  add_range(51400, 51407);
  add_range(51450, 51452);
  add_range(51500, 51527);
  add_range(51550, 51550);
  add_range(51552, 51562);
  add_range(51600, 51623);
  add_range(51625, 51663);

  std::vector<int32_t> listed;
  for (size_t i = 0; i < ErrorCodeCount(); ++i) listed.push_back(ErrorCodeAt(i));
  // Comparing the vectors checks the order as well as the content. The ranges give 1 + 8 + 3 + 28
  // + 1 + 11 + 24 + 39 = 115 codes.
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed.size(), 115u);
}

TEST(ErrorCodesTest, TextsAreReturnedAsStoredAndUnknownCodesGiveQuestionMark) {
  // 51551 and 51624 are gaps between ranges and 51665 lies past the last one, so they give "?".
  // These texts are not always those of the input checks: 51627 reads "Invalid issue length."
  // here, but CheckAuthorise reports "IssueNumber maximum size 2 digits".
  const struct {
    int32_t code;
    std::string_view text;
  } cases[] = {
      {50001, "No Error."},
      {51403, "APACS30: Host Disconnected."},
      {51404, "APACS30: Timeout whilst trying to connect to Acquiring Bank."},
      {51452, "ERROR_CODE_EFT_RAS_ALREADY_CONNECTED"},
      {51450, "ERROR_CODE_EFT_RAS_NOT_CONNECTED    "},  // padding kept
      {51500, "AP29: No data"},
      {51503, "AP29: Invalid merchant number"},
      {51521, "ERROR_CODE_EFT_LOG_TOT_TX_COUNT_ERROR"},
      {51559, "APACS30: TID must equal the original to reverse transaction."},
      {51560, "APACS30: The message number must be one greater than the original transaction "
              "to reverse."},
      {51561, "APACS30: Time between the original transaction and the reversal must be less "
              "than 30 seconds."},
      {51562, "Invalid transaction type."},
      {51608, "Missing card number(PAN)."},
      {51617, "PAN failed LUHN(Check Sum) test."},
      {51619, "Invalid expiry date."},
      {51627, "Invalid issue length."},
      {51637, "Logon error: Invalid username / password / PSPID."},
      {51639, "Duplicate card posting."},
      {51640, "General Client error see ErrorString"},
      {51642, "Invalid Token or could not find token."},
      {51648, "Request denied,Transaction already flagged as Authorised."},
      {51653, "The transaction amount is less than the minimum allowed. Check with bank."},
      {51656, "Missing Transaction Ref / Transaction ref must be >= 6 characters"},
      {51659, "Guid should contain 32 digits with 4 dashes {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}."},
      {51660, "Missing last 4 digits of PAN."},
      {51661, "Invalid Auth Status."},
      {51551, "?"},
      {51624, "?"},
      {51665, "?"},
      {0, "?"},
      {-50001, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorCodeText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace koruclient
