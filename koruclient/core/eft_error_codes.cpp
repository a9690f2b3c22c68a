/*
 * Maps result codes to fixed English texts through one constant table. A lookup is a binary search
 * on the code, so it depends on the rows being sorted and the codes being unique. The count and
 * index functions expose the same rows by position, which lets a caller walk the codes and fetch
 * each text with ErrorCodeText. Nothing is allocated or changed at run time, so concurrent calls
 * need no locking.
 */
#include "koruclient/core/eft_error_codes.h"

#include <algorithm>
#include <iterator>

namespace koruclient {

namespace {

// One table row. Both fields are compile-time constants, so the table is ready before any dynamic
// initialisation runs and can be used from other static constructors.
struct TErrorCodeRow {
  // The search key. It must be greater than the code of the row above; the numbering has gaps,
  // such as 51551 and 51624, so a code cannot be turned into a position by subtraction.
  int32_t fCode;
  // Views a string literal, including any trailing blanks or TABs, so comparing or displaying the
  // text sees the padding too.
  std::string_view fText;
};

// In ascending code order, for the binary search below.
constexpr TErrorCodeRow kErrorCodes[] = {
    {50001, "No Error."},
    {51400, "APACS30: General link error."},
    {51401, "APACS30: Unable to open communications port."},
    {51402, "APACS30: Failed to connect to Acquiring Bank."},
    {51403, "APACS30: Host Disconnected."},
    {51404, "APACS30: Timeout whilst trying to connect to Acquiring Bank."},
    {51405, "APACS30: Timeout whilst waiting for response from Acquiring Bank."},
    {51406, "APACS30: Invalid response received from Acquiring Bank."},
    {51407, "APACS30: Link busy, try again later."},
    {51450, "ERROR_CODE_EFT_RAS_NOT_CONNECTED    "},
    {51451, "ERROR_CODE_EFT_RAS_DIAL_FAILED      "},
    {51452, "ERROR_CODE_EFT_RAS_ALREADY_CONNECTED"},
    {51500, "AP29: No data"},
    {51501, "AP29: Unable to create file"},
    {51502, "AP29: Unable to write file"},
    {51503, "AP29: Invalid merchant number"},
    {51504, "AP29: Invalid terminal id"},
    {51505, "AP29: Invalid file generation number"},
    {51506, "AP29: Invalid record count"},
    {51507, "AP29: Invalid batch total"},
    {51508, "AP29: File already submitted"},
    {51509, "AP29: Transfer failed"},
    {51510, "AP29: Transfer rejected by bank"},
    {51511, "AP29: Transfer timeout"},
    {51512, "AP29: Invalid header record"},
    {51513, "AP29: Invalid trailer record"},
    {51514, "AP29: Invalid transaction record"},
    {51515, "AP29: Invalid transaction date"},
    {51516, "AP29: Invalid amount"},
    {51517, "AP29: Unable to open file"},
    {51518, "AP29: Unable to rename file"},
    {51519, "ERROR_CODE_EFT_LOG_OPEN_ERROR\t\t"},
    {51520, "ERROR_CODE_EFT_LOG_WRITE_ERROR\t\t"},
    {51521, "ERROR_CODE_EFT_LOG_TOT_TX_COUNT_ERROR"},
    {51522, "ERROR_CODE_EFT_LOG_TOT_TX_VALUE_ERROR"},
    {51523, "ERROR_CODE_EFT_LOG_TOT_RF_COUNT_ERROR"},
    {51524, "ERROR_CODE_EFT_LOG_TOT_RF_VALUE_ERROR"},
    {51525, "ERROR_CODE_EFT_LOG_TOT_MISMATCH\t\t"},
    {51526, "ERROR_CODE_EFT_LOG_TOT_RESET_ERROR\t"},
    {51527, "ERROR_CODE_EFT_LOG_TOT_READ_ERROR\t"},
    {51550, "APACS30: Batch not open."},
    {51552, "APACS30: Batch already open."},
    {51553, "APACS30: Batch full."},
    {51554, "APACS30: Batch totals do not agree."},
    {51555, "APACS30: Unable to close batch."},
    {51556, "APACS30: Original transaction not found."},
    {51557, "APACS30: Transaction already reversed."},
    {51558, "APACS30: Amount must equal the original to reverse transaction."},
    {51559, "APACS30: TID must equal the original to reverse transaction."},
    {51560,
     "APACS30: The message number must be one greater than the original transaction to reverse."},
    {51561,
     "APACS30: Time between the original transaction and the reversal must be less than 30 seconds."},
    {51562, "Invalid transaction type."},
    {51600, "Invalid request."},
    {51601, "Missing merchant number."},
    {51602, "Invalid merchant number."},
    {51603, "Merchant account disabled."},
    {51604, "Missing terminal id(TID)."},
    {51605, "Invalid terminal id(TID)."},
    {51606, "Session expired, please logon again."},
    {51607, "Invalid session."},
    {51608, "Missing card number(PAN)."},
    {51609, "Card number(PAN) too short."},
    {51610, "Card number(PAN) too long."},
    {51611, "Card number(PAN) contains invalid characters."},
    {51612, "Card scheme not accepted."},
    {51613, "Card issuer not recognised."},
    {51614, "Card on hot list."},
    {51615, "Missing expiry date."},
    {51616, "Card expired."},
    {51617, "PAN failed LUHN(Check Sum) test."},
    {51618, "Missing start date."},
    {51619, "Invalid expiry date."},
    {51620, "Invalid start date."},
    {51621, "Card not yet valid."},
    {51622, "Missing issue number."},
    {51623, "Invalid issue number."},
    {51625, "Missing CSC."},
    {51626, "Invalid CSC."},
    {51627, "Invalid issue length."},
    {51628, "Missing address."},
    {51629, "Missing postcode."},
    {51630, "Invalid postcode."},
    {51631, "Missing amount."},
    {51632, "Invalid amount."},
    {51633, "Amount exceeds the maximum allowed."},
    {51634, "Invalid currency."},
    {51635, "Currency not supported by merchant."},
    {51636, "Missing username / password / PSPID."},
    {51637, "Logon error: Invalid username / password / PSPID."},
    {51638, "Account locked, too many failed logons."},
    {51639, "Duplicate card posting."},
    {51640, "General Client error see ErrorString"},
    {51641, "Missing Token."},
    {51642, "Invalid Token or could not find token."},
    {51643, "Token expired."},
    {51644, "Unable to create token."},
    {51645, "Unable to delete token."},
    {51646, "Transaction not found."},
    {51647, "Request denied,Transaction already settled."},
    {51648, "Request denied,Transaction already flagged as Authorised."},
    {51649, "Request denied,Transaction already reversed."},
    {51650, "Request denied,Transaction not authorised."},
    {51651, "Invalid process mode."},
    {51652, "Invalid transaction date / time."},
    {51653, "The transaction amount is less than the minimum allowed. Check with bank."},
    {51654, "Invalid search dates."},
    {51655, "Invalid search status."},
    {51656, "Missing Transaction Ref / Transaction ref must be >= 6 characters"},
    {51657, "Invalid AuxData."},
    {51658, "Missing AuxDataEncodingMethod."},
    {51659, "Guid should contain 32 digits with 4 dashes {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}."},
    {51660, "Missing last 4 digits of PAN."},
    {51661, "Invalid Auth Status."},
    {51662, "Invalid Authcode."},
    {51663, "Service temporarily unavailable, try again later."},
};

// Stops the build when a row is lost or added without changing this number. It does not check the
// order, so a new row must still be placed by hand where its code belongs.
static_assert(std::size(kErrorCodes) == 115);

}  // namespace

// Finds the first row whose code is not below the requested one, then accepts it only on an exact
// match. For 51551 the search stops at 51552 and the answer is "?"; 51665 lies past the last row,
// 51663, and gives "?" as well.
std::string_view ErrorCodeText(int32_t code) {
  // The comparison takes the row first and the code second, the argument order std::lower_bound
  // uses. With 115 rows it needs about seven comparisons.
  const auto* row = std::lower_bound(
      std::begin(kErrorCodes), std::end(kErrorCodes), code,
      [](const TErrorCodeRow& r, int32_t c) { return r.fCode < c; });
  // The end test must stay first, because a code above the last row leaves the pointer one past
  // the table, where it must not be read.
  if (row == std::end(kErrorCodes) || row->fCode != code) return "?";
  // The view refers to static storage and stays valid while the library is loaded. The transaction
  // checks copy it into a std::string for their result.
  return row->fText;
}

// Taken from the array itself, so it follows the table without separate upkeep.
size_t ErrorCodeCount() { return std::size(kErrorCodes); }

// The index is not checked, so the caller must stay below ErrorCodeCount(). Positions ignore the
// gaps in the codes: index 0 gives 50001, index 1 gives 51400 and index 114 gives 51663.
int32_t ErrorCodeAt(size_t index) { return kErrorCodes[index].fCode; }

}  // namespace koruclient
