/*
 * Checks the tests that a request's input must pass before it is sent, each giving a code and a
 * text. Small helpers judge one value: a card number, a GUID, a text length. The per-operation
 * functions run several such checks in a fixed order, and a later failure replaces an earlier one,
 * so the order decides what the caller sees. An amount that is no number breaks out of this scheme
 * and throws.
 */
#include "koruclient/core/TransactionChecks.h"

#include <gtest/gtest.h>

#include <functional>

#include "koruclient/core/eft_error_codes.h"
#include "testing/ParamName.h"
#include "vcl/Exception.h"

namespace koruclient {
namespace {

TEST(CardNumberCheckTest, LuhnOverTheDigitsOfThirteenOrMore) {
  // From the right, every second digit is doubled, and the sum must be a multiple of ten. For
  // 4111111111111111 the plain digits give 8, the doubled ones 14 plus 8, in total 30, so it
  // passes; ending in 2 it gives 31 and fails. 400000000002 sums to 10 but is too short.
  const struct {
    const char* pan;
    bool passes;
  } cases[] = {
      {"4111111111111111", true},
      {"4111 1111 1111 1111", true},  // blanks and dashes are dropped
      {"4111-1111-1111-1111", true},
      {"4000000000006", true},        // 13 digits
      {"40000000000000006", true},    // 17
      {"4000000000000000006", true},  // 19
      {"400000000002", false},        // 12 digits, though the sum is right
      {"4111111111111112", false},
      {"", false},
      {"abcdefghijklmnop", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PanPassesLuhn(c.pan), c.passes) << c.pan;
    EXPECT_EQ(CheckPan(c.pan), c.passes ? 50001 : 51617) << c.pan;
  }
}

TEST(GuidCheckTest, OnlyTheBracedFormPasses) {
  EXPECT_TRUE(IsGuidText("{00000000-0000-0000-0000-000000000000}"));
  EXPECT_TRUE(IsGuidText("{2B2D8361-f53a-4F05-BF61-0723C48A3F8A}"));
  // In turn: no braces, no dashes, a letter that is not hexadecimal, a trailing blank, one digit
  // too few, nothing at all, and empty braces.
  for (const char* text : {"00000000-0000-0000-0000-000000000000", "{00000000000000000000000000000000}",
                           "{0000000g-0000-0000-0000-000000000000}",
                           "{00000000-0000-0000-0000-000000000000} ",
                           "{00000000-0000-0000-0000-00000000000}", "", "{}"}) {
    EXPECT_FALSE(IsGuidText(text)) << text;
  }
}

// The input is UTF-8 but is counted in UTF-16 units: a three-byte euro sign counts one, a
// four-byte emoji two.
TEST(WideLengthTest, CountsTheUnitsOfTheCallersWideText) {
  EXPECT_EQ(WideLength("abcd"), 4u);
  EXPECT_EQ(WideLength("\xC3\xA9\xC3\xA9"), 2u);    // two e-acute
  EXPECT_EQ(WideLength("\xE2\x82\xAC"), 1u);        // euro sign
  EXPECT_EQ(WideLength("\xF0\x9F\x98\x80"), 2u);    // beyond the BMP: a surrogate pair
  EXPECT_EQ(WideLength("\xFF\xC3"), 2u);            // broken bytes count one each
}

// One Authorise input check case: what differs from inputs that pass, and
// the code and text that result.
struct AuthoriseCase {
  const char* name;
  // Applied to a fresh passing set, so a case states just its deviation and cannot affect the next
  // one.
  std::function<void(TAuthoriseParams&)> change;
  int32_t code;
  std::string message;
};

TAuthoriseParams PassingAuthorise() {
  TAuthoriseParams p;
  p.fCard.fPAN = "4111 1111 1111 1111";
  // Exactly six characters, the shortest reference that passes.
  p.fPayment.fTransactionRef = "000042";
  p.fPayment.fAmount = "12.50";
  p.fCard.fIssueNumber = "01";
  p.fCSC = "123";
  p.fPayment.fTxRefGUID = "{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}";
  return p;
}

// The texts are compared whole, so they must match the checks letter for letter. They must also
// stay above the case table: it copies them during static initialization, which follows the order
// of definition in a file.
const std::string kLuhnText = "PAN failed LUHN(Check Sum) test.";
const std::string kRefText = "TransactionRef is less than 6 or greater than 15 charecters.";
const std::string kAuxText = "Missing AuxDataEncodingMethod.";
const std::string kAmountText = "Amount can not be less than 0.10";
const std::string kIssueText = "IssueNumber maximum size 2 digits";
const std::string kCscText = "CSC maximum size 4 digits";

// The combined cases fix the order of the checks: card number, reference, auxiliary data, amount,
// issue number, CSC, GUID. The limits are tried from both sides, such as references of 5, 6, 15
// and 16 characters. An amount of 0.0999 must fail, which rules out rounding to two decimals
// before the comparison with 0.10.
const AuthoriseCase kAuthoriseCases[] = {
    {"AllPass", [](TAuthoriseParams&) {}, 50001, "No Error."},
    {"PanFailsLuhn", [](TAuthoriseParams& p) { p.fCard.fPAN = "4111111111111112"; }, 51617, kLuhnText},
    {"PanOfTwelveDigits", [](TAuthoriseParams& p) { p.fCard.fPAN = "400000000002"; }, 51617, kLuhnText},
    {"RefOfFive", [](TAuthoriseParams& p) { p.fPayment.fTransactionRef = "12345"; }, 51656, kRefText},
    {"RefOfSixteen", [](TAuthoriseParams& p) { p.fPayment.fTransactionRef = "1234567890123456"; }, 51656,
     kRefText},
    {"RefOfFifteen", [](TAuthoriseParams& p) { p.fPayment.fTransactionRef = "123456789012345"; }, 50001,
     "No Error."},
    {"RefOfSixWideChars",
     [](TAuthoriseParams& p) { p.fPayment.fTransactionRef = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"; },
     50001, "No Error."},
    // The reference is checked only while the card number passed.
    {"PanFailsAndRefShort",
     [](TAuthoriseParams& p) {
       // Were the reference still checked here, its later failure would replace the card's and
       // give 51656.
       p.fCard.fPAN = "4111111111111112";
       p.fPayment.fTransactionRef = "123";
     },
     51617, kLuhnText},
    {"AuxDataWithoutMethod", [](TAuthoriseParams& p) { p.fPayment.fAuxData = "x"; }, 51658, kAuxText},
    {"MethodWithoutAuxData", [](TAuthoriseParams& p) { p.fPayment.fAuxDataEncodingMethod = "b64"; }, 50001,
     "No Error."},
    {"AmountEmpty", [](TAuthoriseParams& p) { p.fPayment.fAmount = ""; }, 51653, kAmountText},
    {"AmountNine", [](TAuthoriseParams& p) { p.fPayment.fAmount = "0.09"; }, 51653, kAmountText},
    {"AmountJustBelow", [](TAuthoriseParams& p) { p.fPayment.fAmount = "0.0999"; }, 51653, kAmountText},
    {"AmountTen", [](TAuthoriseParams& p) { p.fPayment.fAmount = "0.10"; }, 50001, "No Error."},
    {"AmountNegative", [](TAuthoriseParams& p) { p.fPayment.fAmount = "-20"; }, 51653, kAmountText},
    // The last failing check decides.
    {"PanFailsAndAmountLow",
     [](TAuthoriseParams& p) {
       p.fCard.fPAN = "4111111111111112";
       p.fPayment.fAmount = "0.05";
     },
     51653, kAmountText},
    {"IssueOfThree", [](TAuthoriseParams& p) { p.fCard.fIssueNumber = "123"; }, 51627, kIssueText},
    {"CscOfFive", [](TAuthoriseParams& p) { p.fCSC = "12345"; }, 51665, kCscText},
    {"CscOfFour", [](TAuthoriseParams& p) { p.fCSC = "1234"; }, 50001, "No Error."},
    {"GuidWithoutBraces",
     [](TAuthoriseParams& p) { p.fPayment.fTxRefGUID = "00000000-0000-0000-0000-000000000000"; }, 51659,
     "Invalid GUID format : 00000000-0000-0000-0000-000000000000"},
    {"GuidEmpty", [](TAuthoriseParams& p) { p.fPayment.fTxRefGUID = ""; }, 50001, "No Error."},
    {"AuxAndAmountAndIssue",
     [](TAuthoriseParams& p) {
       // Three failures in a row; the issue number is checked last of them and wins.
       p.fPayment.fAuxData = "x";
       p.fPayment.fAmount = "0";
       p.fCard.fIssueNumber = "123";
     },
     51627, kIssueText},
    {"EveryCheckFails",
     [](TAuthoriseParams& p) {
       // The GUID check comes last, so its message hides the six failures before it.
       p.fCard.fPAN = "1";
       p.fPayment.fTransactionRef = "1";
       p.fPayment.fAuxData = "x";
       p.fPayment.fAmount = "";
       p.fCard.fIssueNumber = "123";
       p.fCSC = "12345";
       p.fPayment.fTxRefGUID = "nope";
     },
     51659, "Invalid GUID format : nope"},
    {"RefAndCsc",
     [](TAuthoriseParams& p) {
       p.fPayment.fTransactionRef = "1";
       p.fCSC = "12345";
     },
     51665, kCscText},
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// AuthoriseCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const AuthoriseCase& c, std::ostream* os) { *os << c.name; }

class AuthoriseChecksTest : public ::testing::TestWithParam<AuthoriseCase> {};

TEST_P(AuthoriseChecksTest, LastFailingCheckDecides) {
  TAuthoriseParams params = PassingAuthorise();
  GetParam().change(params);
  const TCheckResult result = CheckAuthorise(params);
  EXPECT_EQ(result.fErrorCode, GetParam().code);
  EXPECT_EQ(result.fErrorMessage, GetParam().message);
  // Passed() has to agree with the code, so callers may test either.
  EXPECT_EQ(result.Passed(), GetParam().code == ERROR_CODE_NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Cases, AuthoriseChecksTest, ::testing::ValuesIn(kAuthoriseCases),
                         testing_gw::ParamName());

// This plain test may share the name of the parameterized suite, which is registered with the
// prefix "Cases/". With the PAN "1" the card check has already failed, yet the amount must still
// be converted and throw: an earlier failure does not skip it.
TEST(AuthoriseChecksTest, AmountThatIsNoNumberFailsTheCallWhateverElseFailed) {
  for (const char* pan : {"4111111111111111", "1"}) {
    TAuthoriseParams params = PassingAuthorise();
    params.fCard.fPAN = pan;
    params.fPayment.fAmount = "ten";
    try {
      CheckAuthorise(params);
      ADD_FAILURE() << pan;
    } catch (const vcl::EConvertError& e) {
      EXPECT_EQ(e.Message(), "'ten' is not a valid floating point value");
    }
  }
}

// With a token there is no card number to pass first, so the reference check does not depend on
// one. The same parameters are changed step by step, so each stage inherits what the previous one
// set.
TEST(AuthoriseTokenChecksTest, ReferenceIsCheckedWithoutACardNumber) {
  TAuthoriseTokenParams p;
  p.fToken = "tok";
  p.fPayment.fTransactionRef = "123";
  p.fPayment.fAmount = "1";
  TCheckResult result = CheckAuthoriseToken(p);
  EXPECT_EQ(result.fErrorCode, 51656);
  EXPECT_EQ(result.fErrorMessage, kRefText);

  p.fPayment.fTransactionRef = "123456";
  result = CheckAuthoriseToken(p);
  EXPECT_EQ(result.fErrorCode, 50001);
  // Success leaves the message empty here, whereas CheckAuthorise and CheckCreateToken give "No
  // Error.".
  EXPECT_EQ(result.fErrorMessage, "");

  p.fCSC = "12345";
  p.fPayment.fTxRefGUID = "{00000000-0000-0000-0000-000000000000}";
  EXPECT_EQ(CheckAuthoriseToken(p).fErrorCode, 51665);
  // The CSC is still too long, but the GUID is checked after it and takes over the result.
  p.fPayment.fTxRefGUID = "00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(CheckAuthoriseToken(p).fErrorMessage,
            "Invalid GUID format : 00000000-0000-0000-0000-000000000000");
  // The CSC and GUID are cleared as well, since their later failures would hide that of the
  // amount.
  p.fPayment.fAmount = "0.01";
  p.fCSC = "";
  p.fPayment.fTxRefGUID = "";
  EXPECT_EQ(CheckAuthoriseToken(p).fErrorCode, 51653);
  p.fPayment.fAmount = "x";
  EXPECT_THROW(CheckAuthoriseToken(p), vcl::EConvertError);
}

TEST(OtherChecksTest, CreateTokenChecksTheCardAndGetBinInfoNeedsOne) {
  TCreateTokenParams token;
  token.fCard.fPAN = "4111111111111112";
  TCheckResult result = CheckCreateToken(token);
  EXPECT_EQ(result.fErrorCode, 51617);
  EXPECT_EQ(result.fErrorMessage, kLuhnText);
  token.fCard.fPAN = "4111111111111111";
  EXPECT_EQ(CheckCreateToken(token).fErrorMessage, "No Error.");

  result = CheckGetBinInfo("");
  EXPECT_EQ(result.fErrorCode, 51640);
  EXPECT_EQ(result.fErrorMessage, "Missing PAN");
  // One digit is enough: the number must be present, but neither its length nor its Luhn sum is
  // tested.
  EXPECT_TRUE(CheckGetBinInfo("4").Passed());
}

}  // namespace
}  // namespace koruclient
