// GetTransactions through libkoruclient.so: the collection of summaries it
// hands back, with none, one or several, its Item and Count, and its
// enumeration through IEnumVARIANT.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "koruclient/tests/KoruLibraryTest.h"
#include "testing/ComEnumeration.h"

namespace koruclient {
namespace {

using plat::ComBstr;
using plat::ComPtr;
using IS = IKORUTransactionSummary;

// One summary as the service sends it, with the fields that these tests read. The amount is passed
// as text so that a test can choose digits that need rounding.
std::string Summary(const std::string& guid, const std::string& amount) {
  return "<TransactionSummary><ErrorCode>50001</ErrorCode><TxRefGUID>" + guid + "</TxRefGUID><Amount>" +
         amount + "</Amount><Settled>1</Settled><TxType>2</TxType></TransactionSummary>";
}

class KoruSummariesTest : public KoruLibraryTest {
 protected:
  // GetTransactions answered with `summaries`.
  ComPtr<IKORUTransactionSummaries> Transactions(const std::string& summaries) {
    // The answer has to be in place before the call below, which fetches it at once. Each use of
    // this helper costs one request to the service.
    service_.SetReplies({ServiceAnswer("GetTransactions", summaries)});
    ComPtr<IKORUTransaction> transaction = NewTransaction();
    ComPtr<IKORUTransactionSummaries> result;
    EXPECT_EQ(transaction->GetTransactions(ComBstr("2024-01-01").Get(), ComBstr("2024-01-31").Get(),
                                           ComBstr("").Get(), 0, 1, result.Put()),
              plat::S_OK);
    return result;
  }

  // The TxRefGUID of the summary in `v`; clears the variant.
  static std::string TakeGuid(plat::VARIANT* v) {
    EXPECT_EQ(v->vt, plat::VT_DISPATCH);
    ComPtr<IS> summary;
    // The query gives `summary` a reference of its own, so it stays valid after VariantClear drops
    // the one held by the variant.
    ComPtr<plat::IDispatch>(v->pdispVal).As(&summary);
    plat::VariantClear(v);
    // An object of another kind leaves `summary` null, and the comparison then fails on "(none)"
    // instead of crashing.
    return summary ? TextOf(summary.Get(), &IS::get_TxRefGUID) : "(none)";
  }
};

TEST_F(KoruSummariesTest, NoneOneOrSeveralInTheServicesOrder) {
  EXPECT_EQ(IntOf(Transactions("").Get(), &IKORUTransactionSummaries::get_Count), 0);

  ComPtr<IKORUTransactionSummaries> one = Transactions(Summary("a", "0.00015"));
  ASSERT_EQ(IntOf(one.Get(), &IKORUTransactionSummaries::get_Count), 1);
  ComPtr<IS> first;
  // Items count from 0, so the only one has index 0.
  ASSERT_EQ(one->get_Item(0, first.Put()), plat::S_OK);
  EXPECT_EQ(TextOf(first.Get(), &IS::get_TxRefGUID), "a");
  EXPECT_EQ(AmountOf(first.Get(), &IS::get_Amount), 2);  // half to the even 2
  EXPECT_EQ(IntOf(first.Get(), &IS::get_Settled), 1);
  EXPECT_EQ(IntOf(first.Get(), &IS::get_TxType), 2);

  ComPtr<IKORUTransactionSummaries> three =
      Transactions(Summary("a", "1") + Summary("b", "-2.50005") + Summary("c", "12.34575"));
  ASSERT_EQ(IntOf(three.Get(), &IKORUTransactionSummaries::get_Count), 3);
  std::vector<std::string> guids;
  std::vector<int64_t> amounts;
  for (int32_t i = 0; i < 3; ++i) {
    ComPtr<IS> summary;
    ASSERT_EQ(three->get_Item(i, summary.Put()), plat::S_OK);
    guids.push_back(TextOf(summary.Get(), &IS::get_TxRefGUID));
    amounts.push_back(AmountOf(summary.Get(), &IS::get_Amount));
  }
  EXPECT_EQ(guids, (std::vector<std::string>{"a", "b", "c"}));
  // Amounts are kept in ten-thousandths and a half goes to the even neighbour: -2.50005 is
  // -25000.5 and becomes -25000, while 12.34575 is 123457.5 and becomes 123458. Rounding halves
  // away from zero would give -25001 for the first.
  EXPECT_EQ(amounts, (std::vector<int64_t>{10000, -25000, 123458}));
  // One request for each of the three lists: reading Count and the items works on what was already
  // fetched.
  EXPECT_EQ(service_.Calls().size(), 3u);
}

TEST_F(KoruSummariesTest, ItemOutsideTheListFailsWithItsIndex) {
  ComPtr<IKORUTransactionSummaries> none = Transactions("");
  ComPtr<IS> summary;
  // An empty list has no valid index, not even 0. The out pointer stays null on failure.
  EXPECT_EQ(none->get_Item(0, summary.Put()), plat::E_UNEXPECTED);
  EXPECT_EQ(summary.Get(), nullptr);
  // The error text and its source, joined by a bar. The text carries the index exactly as the
  // caller gave it.
  EXPECT_EQ(TakeErrorInfo(), "List index out of bounds (0)|koruclient.KORUTransactionSummaries");
  ComPtr<IKORUTransactionSummaries> two = Transactions(Summary("a", "1") + Summary("b", "2"));
  EXPECT_EQ(two->get_Item(-1, summary.Put()), plat::E_UNEXPECTED);
  EXPECT_EQ(TakeErrorInfo(), "List index out of bounds (-1)|koruclient.KORUTransactionSummaries");
  // 2 is the first index past the end of two items, which catches a bound that is off by one.
  EXPECT_EQ(two->get_Item(2, summary.Put()), plat::E_UNEXPECTED);
  EXPECT_EQ(TakeErrorInfo(), "List index out of bounds (2)|koruclient.KORUTransactionSummaries");

  // A summary outlives the collection it came from.
  ASSERT_EQ(two->get_Item(1, summary.Put()), plat::S_OK);
  two.Reset();
  EXPECT_EQ(TextOf(summary.Get(), &IS::get_TxRefGUID), "b");
}

TEST_F(KoruSummariesTest, EnumerationWithNextSkipResetAndClone) {
  ComPtr<IKORUTransactionSummaries> summaries =
      Transactions(Summary("a", "1") + Summary("b", "2") + Summary("c", "3"));
  ComPtr<plat::IUnknown> unknown;
  ASSERT_EQ(summaries->get__Emum(unknown.Put()), plat::S_OK);
  ComPtr<plat::IEnumVARIANT> walk;
  ASSERT_EQ(unknown.As(&walk), plat::S_OK);
  // The shared check gets the enumerator, TakeGuid to turn each variant into its guid, and a way
  // to ask the collection for an enumerator again. That callback replaces `unknown`, but `walk`
  // holds its own reference and is not affected.
  testing_gw::ExpectSharedEnumerationOfThree(walk.Get(), TakeGuid, [&] {
    ASSERT_EQ(summaries->get__Emum(unknown.Put()), plat::S_OK);
  });
}

TEST_F(KoruSummariesTest, FailedCallGivesOneSummaryWithTheConnectionError) {
  service_.SetReplies({testing_gw::HttpTestReply::Answer(503)});
  ComPtr<IKORUTransaction> transaction = NewTransaction();
  ComPtr<IKORUTransactionSummaries> result;
  // The call itself reports success although the service answered 503. A caller that looks only at
  // the return code misses the failure and has to read the ErrorCode of the single summary.
  ASSERT_EQ(transaction->GetTransactions(nullptr, nullptr, nullptr, 0, 0, result.Put()), plat::S_OK);
  ASSERT_EQ(IntOf(result.Get(), &IKORUTransactionSummaries::get_Count), 1);
  ComPtr<IS> summary;
  ASSERT_EQ(result->get_Item(0, summary.Put()), plat::S_OK);
  EXPECT_EQ(IntOf(summary.Get(), &IS::get_ErrorCode), 51640);
  // The message ends with the address that was tried, so it depends on the test's own server.
  EXPECT_EQ(TextOf(summary.Get(), &IS::get_ErrorMessage),
            "Connection Error please check URL :" + ServiceUrl());
}

}  // namespace
}  // namespace koruclient
