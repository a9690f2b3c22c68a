// The operations besides Authorise through libkoruclient.so: each reaches
// the service operation of its name with its parameters in order after the
// merchant's credentials, and hands back what the service answered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "koruclient/tests/KoruLibraryTest.h"

namespace koruclient {
namespace {

using plat::ComBstr;
using plat::ComPtr;
using Elements = std::vector<std::pair<std::string, std::string>>;
using IR = IKORUTransactionResult;

constexpr char kGuid[] = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

// Answers every operation by name, so one transaction can run through several of them in a test.
// After each call, LastCall gives what was sent, to be compared with the arguments.
class KoruOperationsTest : public KoruLibraryTest {
 protected:
  void SetUp() override {
    // The base has to run first, since it registers the library and writes the settings that a
    // later creation depends on.
    KoruLibraryTest::SetUp();
    service_.SetScript([](const testing_gw::SoapTestCall& call) {
      // These two methods return a plain number through an out parameter, so their result element
      // holds bare text and no fields.
      if (call.operation == "Settle" || call.operation == "DeleteToken") {
        return ServiceAnswer(call.operation, "50123");
      }
      if (call.operation == "CreateToken") {
        return ServiceAnswer(call.operation, "<ErrorCode>50001</ErrorCode><Token>TOKEN-9876</Token>");
      }
      if (call.operation == "GetBinInfo") {
        return ServiceAnswer(call.operation, "<ErrorCode>50001</ErrorCode><CardScheme>VISA</CardScheme>"
                                             "<PanLength>16</PanLength><CountryCode>826</CountryCode>");
      }
      // Serves all operations that return a transaction result. Its values differ from the
      // arguments sent, such as AuthStatus 8 against the 20 that PostReferral sends, so a test can
      // tell answer from request.
      return ServiceAnswer(call.operation, "<ErrorCode>50001</ErrorCode><AuthStatus>8</AuthStatus>"
                                           "<TxRefGUID>" + std::string(kGuid) + "</TxRefGUID><Amount>5.005</Amount>");
    });
  }

  // The last call's operation and its parameters after the credentials.
  std::pair<std::string, Elements> LastCall() const {
    const std::vector<testing_gw::SoapTestCall> calls = service_.Calls();
    // With no call recorded, the empty pair makes the comparison in the test fail instead of
    // reading past the end of the list.
    if (calls.empty()) return {};
    Elements elements = RequestElements(calls.back().body);
    const Elements credentials = {{"Username", kUsername}, {"Password", kPassword}, {"PSPID", kPSPID}};
    // The size is tested first because begin() + 3 is valid only with at least three elements.
    EXPECT_TRUE(elements.size() >= 3 && Elements(elements.begin(), elements.begin() + 3) == credentials);
    // After a failed expectation the test goes on, so the count is limited to what exists: with
    // two elements, two are erased.
    elements.erase(elements.begin(), elements.begin() + std::min<size_t>(3, elements.size()));
    return {calls.back().operation, elements};
  }

  // The string returned is a temporary, so Get on it is good only within the call expression it is
  // written in.
  static ComBstr B(const char* text) { return ComBstr(std::string_view(text)); }
};

TEST_F(KoruOperationsTest, OperationsOnATransaction) {
  ComPtr<IKORUTransaction> transaction = NewTransaction();
  ComPtr<IR> result;
  // Nearly every argument has a value of its own, so two swapped parameters would show up in the
  // element list below.
  ASSERT_EQ(transaction->AuthoriseToken(B("tok-1").Get(), B("1111").Get(), B("123").Get(), B("REF0001").Get(),
                                        B("5.00").Get(), 3, B(kGuid).Get(), B("EUR").Get(), B("aux").Get(),
                                        B("b64").Get(), 2, B("T9").Get(), B("E1").Get(), result.Put()),
            plat::S_OK);
  // 5.005 in ten-thousandths is 50050. The request asked for 5.00, which would be 50000, so the
  // amount comes from the answer.
  EXPECT_EQ(AmountOf(result.Get(), &IR::get_Amount), 50050);
  EXPECT_EQ(LastCall(), std::make_pair(std::string("AuthoriseToken"),
                                       Elements{{"Token", "tok-1"}, {"LastFourDigits", "1111"}, {"CSC", "123"},
                                                {"TransactionRef", "REF0001"}, {"Amount", "5.00"},
                                                {"TransactionType", "3"}, {"TxRefGUID", kGuid},
                                                {"Currency", "EUR"}, {"AuxData", "aux"},
                                                {"AuxDataEncodingMethod", "b64"}, {"ProcessMode", "2"},
                                                {"TID", "T9"}, {"EMVTerminalType", "E1"}}));

  // Starts at zero, so 50123 can only have been written by the call.
  int32_t code = 0;
  ASSERT_EQ(transaction->Settle(B(kGuid).Get(), &code), plat::S_OK);
  EXPECT_EQ(code, 50123);
  EXPECT_EQ(LastCall(), std::make_pair(std::string("Settle"), Elements{{"TxRefGUID", kGuid}}));

  ASSERT_EQ(transaction->PostReversal(B(kGuid).Get(), result.Put()), plat::S_OK);
  EXPECT_EQ(IntOf(result.Get(), &IR::get_AuthStatus), 8);
  EXPECT_EQ(LastCall(), std::make_pair(std::string("PostReversal"), Elements{{"TxRefGUID", kGuid}}));

  // The date and time go through as text, and the list below expects them unchanged.
  ASSERT_EQ(transaction->PostReferral(B(kGuid).Get(), 20, B("AC1").Get(), B("2024-03-05 07:08").Get(),
                                      result.Put()),
            plat::S_OK);
  EXPECT_EQ(TextOf(result.Get(), &IR::get_TxRefGUID), kGuid);
  EXPECT_EQ(LastCall(), std::make_pair(std::string("PostReferral"),
                                       Elements{{"TxRefGUID", kGuid}, {"AuthStatus", "20"}, {"Authcode", "AC1"},
                                                {"TransactionDateTime", "2024-03-05 07:08"}}));

  // The same ComPtr takes the result of each operation in turn, so every property read has to come
  // before the next call replaces the object.
  ASSERT_EQ(transaction->GetTransactionInfo(B(kGuid).Get(), result.Put()), plat::S_OK);
  EXPECT_EQ(IntOf(result.Get(), &IR::get_ErrorCode), 50001);
  EXPECT_EQ(LastCall(), std::make_pair(std::string("GetTransactionInfo"), Elements{{"TxRefGUID", kGuid}}));
}

TEST_F(KoruOperationsTest, OperationsOnCardsAndTokens) {
  ComPtr<IKORUTransaction> transaction = NewTransaction();
  ComPtr<IKORUCardInfo> card;
  ASSERT_EQ(transaction->GetBinInfo(B("411111").Get(), 4, card.Put()), plat::S_OK);
  EXPECT_EQ(TextOf(card.Get(), &IKORUCardInfo::get_CardScheme), "VISA");
  EXPECT_EQ(IntOf(card.Get(), &IKORUCardInfo::get_PanLength), 16);
  // The country code is text and not a number, unlike PanLength, so a code with leading zeros
  // could keep them.
  EXPECT_EQ(TextOf(card.Get(), &IKORUCardInfo::get_CountryCode), "826");
  EXPECT_EQ(LastCall(), std::make_pair(std::string("GetBinInfo"), Elements{{"PAN", "411111"}, {"Mode", "4"}}));

  ComPtr<IKORUTokenResponse> token;
  // The dashes show two things: the card number check accepts them, and the number is sent exactly
  // as the caller wrote it.
  ASSERT_EQ(transaction->CreateToken(B("4111-1111-1111-1111").Get(), B("12/29").Get(), B("01/20").Get(),
                                     B("01").Get(), B("A Holder").Get(), B("a1").Get(), B("a2").Get(),
                                     B("a3").Get(), B("a4").Get(), B("a5").Get(), B("AB1 2CD").Get(),
                                     B("CUST9").Get(), token.Put()),
            plat::S_OK);
  EXPECT_EQ(TextOf(token.Get(), &IKORUTokenResponse::get_Token), "TOKEN-9876");
  EXPECT_EQ(LastCall(), std::make_pair(std::string("CreateToken"),
                                       Elements{{"PAN", "4111-1111-1111-1111"}, {"ExpiryDate", "12/29"},
                                                {"StartDate", "01/20"}, {"IssueNumber", "01"},
                                                {"CardHolderName", "A Holder"}, {"Add1", "a1"}, {"Add2", "a2"},
                                                {"Add3", "a3"}, {"Add4", "a4"}, {"Add5", "a5"},
                                                {"Postcode", "AB1 2CD"}, {"CustomerRef", "CUST9"}}));

  // DeleteToken hands back its code as Settle does, without a result object.
  int32_t code = 0;
  ASSERT_EQ(transaction->DeleteToken(B("TOKEN-9876").Get(), &code), plat::S_OK);
  EXPECT_EQ(code, 50123);
  EXPECT_EQ(LastCall(), std::make_pair(std::string("DeleteToken"), Elements{{"Token", "TOKEN-9876"}}));

  // CreateToken checks the card number first.
  const size_t sent = service_.Calls().size();
  // The number's last digit makes the Luhn sum 31. The other strings are null pointers, and the
  // call must still end in an orderly refusal.
  ASSERT_EQ(transaction->CreateToken(B("4111111111111112").Get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, token.Put()),
            plat::S_OK);
  // As with Authorise, the refusal comes back with S_OK and the code 51617, here inside a token
  // response.
  EXPECT_EQ(IntOf(token.Get(), &IKORUTokenResponse::get_ErrorCode), 51617);
  EXPECT_EQ(TextOf(token.Get(), &IKORUTokenResponse::get_ErrorMessage), "PAN failed LUHN(Check Sum) test.");
  // An unchanged count shows that the refused card number never left the client.
  EXPECT_EQ(service_.Calls().size(), sent);
}

}  // namespace
}  // namespace koruclient
