// The small parts of the payment run: the card fields' scrambling and
// check, the reference padding, the SQL literals, the short texts of the
// result codes, the AuthStatus names and the GUIDs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cardpaysvc/CardFields.h"
#include "cardpaysvc/ErrorCodeTexts.h"
#include "cardpaysvc/PaymentProc.h"
#include "cardpaysvc/Resources.h"
#include "testing/TempDir.h"
#include "vcl/Quoting.h"

namespace {

TEST(CardFields, UnscramblingIsItsOwnInverseAndRestartsTheKey) {
  // (256 - ('1' + 'K')) mod 256 = 132; a sum of 256 gives a zero byte.
  EXPECT_EQ(UnscrambleCardField("K", "1"), "\x84");
  EXPECT_EQ(UnscrambleCardField("K", std::string(1, static_cast<char>(256 - 'K'))), std::string(1, '\0'));
  // A value longer than the key takes the key from its first byte again.
  EXPECT_EQ(UnscrambleCardField("ab", "111"), UnscrambleCardField("a", "1") + UnscrambleCardField("b", "1") +
                                                   UnscrambleCardField("a", "1"));
  const std::string pan = "4111111111111111";
  const std::string stored = UnscrambleCardField("k3y", pan);
  EXPECT_NE(stored, pan);
  EXPECT_EQ(UnscrambleCardField("k3y", stored), pan);
  // No key, or no value: as stored.
  EXPECT_EQ(UnscrambleCardField("", "\x90\x91"), "\x90\x91");
  EXPECT_EQ(UnscrambleCardField("k3y", ""), "");
  // A wrong key restores no card number.
  EXPECT_TRUE(LooksLikeCardDigits(pan));
  EXPECT_FALSE(LooksLikeCardDigits(UnscrambleCardField("Zq!", stored)));
}

TEST(CardFields, DigitsLookLikeCardFields) {
  for (const char* field : {"", "4111 1111-1111/1111", "0427", "12/29"}) EXPECT_TRUE(LooksLikeCardDigits(field)) << field;
  for (const char* field : {" ", "/", "12a4", "4111\n", "\x84"}) EXPECT_FALSE(LooksLikeCardDigits(field)) << field;
}

TEST(CardFields, ReferencesArePaddedToSixDigits) {
  EXPECT_EQ(PadTransactionRef(""), "000000");
  EXPECT_EQ(PadTransactionRef("42"), "000042");
  EXPECT_EQ(PadTransactionRef("123456"), "123456");
  EXPECT_EQ(PadTransactionRef("1234567"), "1234567");
}

TEST(PaymentProc, SqlLiteralsAuthStatusNamesAndGuids) {
  EXPECT_EQ(vcl::QuotedStr("it's ''x"), "'it''s ''''x'");
  EXPECT_EQ(vcl::QuotedStr(""), "''");
  EXPECT_EQ(TMerrowPayment::AuthStatusName(8), "Authorized");
  EXPECT_EQ(TMerrowPayment::AuthStatusName(27), "CSC Failed");
  EXPECT_EQ(TMerrowPayment::AuthStatusName(29), "Undefined AuthStatus value (29)");
  const std::string guid = TMerrowPayment::NewTxRefGuid();
  EXPECT_THAT(guid, ::testing::MatchesRegex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"));
  EXPECT_NE(TMerrowPayment::NewTxRefGuid(), guid);
}

TEST(ErrorCodeTexts, ComeFromTheResourceByteForByte) {
  ASSERT_EQ(CardPayResourcesCount, 1u);
  EXPECT_EQ(CardPayResources[0].Name, "TXT_MERROW_ERROR_CODES");
  EXPECT_EQ(std::string(CardPayResources[0].Bytes),
            testing_gw::ReadFile(std::string(CARDPAYSVC_SOURCE_DIR) + "/res/TXT_MERROW_ERROR_CODES"));
  EXPECT_EQ(ErrorCodeText(51639), "");  // no list yet
  InitializeErrorCodeTexts();
  EXPECT_EQ(ErrorCodeTexts->Count(), 53);
  EXPECT_EQ(ErrorCodeText(51639), "639-Duplicate Tx-HALVO");
  EXPECT_EQ(ErrorCodeText(51617), "617-Card # failed-CC");
  EXPECT_EQ(ErrorCodeText(5), "");  // "05" is no decimal text of a code
  EXPECT_EQ(ErrorCodeText(51612), "");
  EXPECT_EQ(ErrorCodeText(12345), "");
  EXPECT_EQ(ErrorCodeTexts->Value("05"), "05-TXN Declined-Am ");
  FinalizeErrorCodeTexts();
  EXPECT_EQ(ErrorCodeTexts, nullptr);
}

}  // namespace
