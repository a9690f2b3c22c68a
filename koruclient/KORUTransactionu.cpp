/*
 * Puts a COM face on the transaction core. Each method checks and clears its out pointer, then,
 * inside Guard, converts the BSTR arguments to UTF-8 parameter records, calls fCore and wraps the
 * answer in a new COM object for the caller. The payment rules themselves lie in the core, to
 * which arguments go without being checked here. Late-bound callers come in through the member
 * table, which must match the methods' signatures.
 */
#include "koruclient/KORUTransactionu.h"

#include <string>
#include <utility>

#include "koruclient/CardInfou.h"
#include "koruclient/ClientLog.h"
#include "koruclient/TokenResponseu.h"
#include "koruclient/TransactionResultu.h"
#include "platform/com/com_bstr.h"
#include "platform/debug_output.h"

namespace koruclient {

namespace {

using I = IKORUTransaction;

// The names after a method are its arguments in the order of its signature, so that a call with
// named arguments finds the right positions. The out pointer is not listed: Authorise has 22 names
// and 23 C++ parameters. Methods use ids 1 to 10 and properties 11 to 14, a get and put pair
// sharing one.
constexpr plat::DispMember kMembers[] = {
    plat::DispMethod<&I::GetBinInfo>(1, "GetBinInfo", "PAN,Mode"),
    plat::DispMethod<&I::Authorise>(
        2, "Authorise",
        "PAN,ExpiryDate,StartDate,IssueNumber,CSC,CardHolderName,Add1,Add2,Add3,Add4,Add5,Postcode,"
        "TransactionRef,Amount,TransactionType,TxRefGUID,Currency,AuxData,AuxDataEncodingMethod,ProcessMode,"
        "TID,EMVTerminalType"),
    plat::DispMethod<&I::AuthoriseToken>(
        3, "AuthoriseToken",
        "Token,LastFourDigits,CSC,TransactionRef,Amount,TransactionType,TxRefGUID,Currency,AuxData,"
        "AuxDataEncodingMethod,ProcessMode,TID,EMVTerminalType"),
    plat::DispMethod<&I::Settle>(4, "Settle", "TxRefGUID"),
    plat::DispMethod<&I::PostReversal>(5, "PostReversal", "TxRefGUID"),
    plat::DispMethod<&I::PostReferral>(6, "PostReferral",
                                       "TxRefGUID,AuthStatus,Authcode,TransactionDateTime"),
    plat::DispMethod<&I::GetTransactions>(7, "GetTransactions",
                                          "StartDate,EndDate,SearchString,Status,Order"),
    plat::DispMethod<&I::GetTransactionInfo>(8, "GetTransactionInfo", "TxRefGUID"),
    plat::DispMethod<&I::CreateToken>(
        9, "CreateToken",
        "PAN,ExpiryDate,StartDate,IssueNumber,CardHolderName,Add1,Add2,Add3,Add4,Add5,Postcode,CustomerRef"),
    plat::DispMethod<&I::DeleteToken>(10, "DeleteToken", "Token"),
    plat::DispGet<&I::get_ServerAddress>(11, "ServerAddress"),
    plat::DispPut<&I::put_ServerAddress>(11, "ServerAddress"),
    plat::DispGet<&I::get_Username>(12, "Username"),
    plat::DispPut<&I::put_Username>(12, "Username"),
    plat::DispGet<&I::get_Password>(13, "Password"),
    plat::DispPut<&I::put_Password>(13, "Password"),
    plat::DispGet<&I::get_PSPID>(14, "PSPID"),
    plat::DispPut<&I::put_PSPID>(14, "PSPID"),
};

std::string Text(BSTR value) { return plat::Utf8FromBstr(value); }

// The records are filled by position. Nearly all their members are strings, so two swapped
// arguments would compile and go unnoticed; this holds for Holder and Payment as well.
TCardParams Card(BSTR PAN, BSTR ExpiryDate, BSTR StartDate, BSTR IssueNumber) {
  return TCardParams{Text(PAN), Text(ExpiryDate), Text(StartDate), Text(IssueNumber)};
}

TCardHolderParams Holder(BSTR CardHolderName, BSTR Add1, BSTR Add2, BSTR Add3, BSTR Add4, BSTR Add5,
                         BSTR Postcode) {
  return TCardHolderParams{Text(CardHolderName), Text(Add1), Text(Add2),    Text(Add3),
                           Text(Add4),           Text(Add5), Text(Postcode)};
}

// Shared by Authorise and AuthoriseToken, so that the payment half of both requests is built
// alike. The amount stays text and is not parsed on the way.
TPaymentParams Payment(BSTR TransactionRef, BSTR Amount, int32_t TransactionType, BSTR TxRefGUID,
                       BSTR Currency, BSTR AuxData, BSTR AuxDataEncodingMethod, int32_t ProcessMode, BSTR TID,
                       BSTR EMVTerminalType) {
  return TPaymentParams{Text(TransactionRef),
                        Text(Amount),
                        TransactionType,
                        Text(TxRefGUID),
                        Text(Currency),
                        Text(AuxData),
                        Text(AuxDataEncodingMethod),
                        ProcessMode,
                        Text(TID),
                        Text(EMVTerminalType)};
}

// A new result object of class T holding `data`, as its interface I with
// the one reference the caller owns.
template <class T, class I, class Data>
I* HandOut(Data data) {
  return plat::ComPtr<I>(plat::MakeComObject<T>(std::move(data)).Get()).Detach();
}

// Clears an out pointer; false (and E_POINTER for the caller) when there is
// none.
template <class T>
bool Cleared(T** result) {
  // Tested before any work, so a call without a place for its result never gets as far as the
  // core.
  if (result == nullptr) return false;
  *result = nullptr;
  return true;
}

}  // namespace

extern const plat::DispInterface kIKORUTransaction = {IID_IKORUTransaction,
                                                      "IKORUTransaction",
                                                      "Dispatch interface for KORUTransaction Object",
                                                      1,
                                                      0,
                                                      kMembers};

// ClientLog() may return null, when the log could not be made at load, so the core has to accept a
// null log.
TKORUTransaction::TKORUTransaction() : fCore(fTransport, ClientLog()) {
  // The file name comes from the settings held by the core, so it can only be passed on once fCore
  // is constructed.
  fTransport.SetExtraCaFile(fCore.Settings().fExtraCaFile);
  // Captures nothing, so the callback does not depend on this object's lifetime.
  fCore.fDebugTrace = [](std::string_view line) { plat::OutputDebugString(line); };
}

HRESULT TKORUTransaction::GetText(const std::string& field, BSTR* Value) {
  if (!Cleared(Value)) return plat::E_POINTER;
  // Detach passes ownership of the new BSTR to the caller. Should making it throw, the out pointer
  // is still the null set above.
  return Guard([&] { *Value = plat::ComBstr(std::string_view(field)).Detach(); });
}

HRESULT TKORUTransaction::PutText(std::string& field, BSTR Value) {
  // The conversion is complete before the assignment, so a failure in it leaves the old value in
  // place.
  return Guard([&] { field = Text(Value); });
}

HRESULT TKORUTransaction::GetBinInfo(BSTR PAN, int32_t Mode, IKORUCardInfo** Result) {
  if (!Cleared(Result)) return plat::E_POINTER;
  // The core call is finished before an object is made for its answer, and *Result is written
  // last; an exception on the way leaves it null.
  return Guard([&] { *Result = HandOut<TKORUCardInfo, IKORUCardInfo>(fCore.GetBinInfo(Text(PAN), Mode)); });
}

HRESULT TKORUTransaction::Authorise(BSTR PAN, BSTR ExpiryDate, BSTR StartDate, BSTR IssueNumber, BSTR CSC,
                                    BSTR CardHolderName, BSTR Add1, BSTR Add2, BSTR Add3, BSTR Add4,
                                    BSTR Add5, BSTR Postcode, BSTR TransactionRef, BSTR Amount,
                                    int32_t TransactionType, BSTR TxRefGUID, BSTR Currency, BSTR AuxData,
                                    BSTR AuxDataEncodingMethod, int32_t ProcessMode, BSTR TID,
                                    BSTR EMVTerminalType, IKORUTransactionResult** Result) {
  if (!Cleared(Result)) return plat::E_POINTER;
  // No C++ exception may reach a COM caller, so everything that can throw, the conversions and
  // allocations included, belongs inside the lambda. Capturing the arguments by reference is fine,
  // as the lambda is done when Guard returns its HRESULT.
  return Guard([&] {
    // The security code is passed beside the card record and not in it, because CreateToken uses
    // the same Card helper and takes no such code.
    TAuthoriseParams params{Card(PAN, ExpiryDate, StartDate, IssueNumber), Text(CSC),
                            Holder(CardHolderName, Add1, Add2, Add3, Add4, Add5, Postcode),
                            Payment(TransactionRef, Amount, TransactionType, TxRefGUID, Currency, AuxData,
                                    AuxDataEncodingMethod, ProcessMode, TID, EMVTerminalType)};
    *Result = HandOut<TKORUTransactionResult, IKORUTransactionResult>(fCore.Authorise(params));
  });
}

HRESULT TKORUTransaction::AuthoriseToken(BSTR Token, BSTR LastFourDigits, BSTR CSC, BSTR TransactionRef,
                                         BSTR Amount, int32_t TransactionType, BSTR TxRefGUID, BSTR Currency,
                                         BSTR AuxData, BSTR AuxDataEncodingMethod, int32_t ProcessMode,
                                         BSTR TID, BSTR EMVTerminalType, IKORUTransactionResult** Result) {
  if (!Cleared(Result)) return plat::E_POINTER;
  return Guard([&] {
    // Token and last four digits take the place of the card and holder records; the rest of the
    // request matches Authorise.
    TAuthoriseTokenParams params{Text(Token), Text(LastFourDigits), Text(CSC),
                                 Payment(TransactionRef, Amount, TransactionType, TxRefGUID, Currency,
                                         AuxData, AuxDataEncodingMethod, ProcessMode, TID, EMVTerminalType)};
    *Result = HandOut<TKORUTransactionResult, IKORUTransactionResult>(fCore.AuthoriseToken(params));
  });
}

HRESULT TKORUTransaction::Settle(BSTR TxRefGUID, int32_t* Result) {
  // Checked by hand, as Cleared only fits pointers to objects or strings. The result is then
  // zeroed, so a failed call leaves 0 and not whatever the caller's variable held.
  if (Result == nullptr) return plat::E_POINTER;
  *Result = 0;
  return Guard([&] { *Result = fCore.Settle(Text(TxRefGUID)); });
}

HRESULT TKORUTransaction::PostReversal(BSTR TxRefGUID, IKORUTransactionResult** Result) {
  if (!Cleared(Result)) return plat::E_POINTER;
  return Guard([&] {
    *Result = HandOut<TKORUTransactionResult, IKORUTransactionResult>(fCore.PostReversal(Text(TxRefGUID)));
  });
}

HRESULT TKORUTransaction::PostReferral(BSTR TxRefGUID, int32_t AuthStatus, BSTR Authcode,
                                       BSTR TransactionDateTime, IKORUTransactionResult** Result) {
  if (!Cleared(Result)) return plat::E_POINTER;
  return Guard([&] {
    // The date and time go on as text, in the form the caller gave; nothing here parses them.
    const TPostReferralParams params{Text(TxRefGUID), AuthStatus, Text(Authcode), Text(TransactionDateTime)};
    *Result = HandOut<TKORUTransactionResult, IKORUTransactionResult>(fCore.PostReferral(params));
  });
}

HRESULT TKORUTransaction::GetTransactions(BSTR StartDate, BSTR EndDate, BSTR SearchString, int32_t Status,
                                          int32_t Order, IKORUTransactionSummaries** results) {
  if (!Cleared(results)) return plat::E_POINTER;
  return Guard([&] {
    const TGetTransactionsParams params{Text(StartDate), Text(EndDate), Text(SearchString), Status, Order};
    // Filled completely before *results is set. If a later step throws, this pointer releases the
    // half-built list and the caller sees null.
    plat::ComPtr<TKORUTransactionSummaries> summaries = plat::MakeComObject<TKORUTransactionSummaries>();
    // Taken by non-const reference so that each record can be moved into its object; the core's
    // list is used up by the loop. When there are no transactions the caller still gets a
    // collection, an empty one.
    for (TTransactionSummaryData& summary : fCore.GetTransactions(params)) {
      // The temporary drops its reference at the end of this statement, so the collection must
      // hold one of its own for the summary to live on.
      summaries->Add(plat::MakeComObject<TKORUTransactionSummary>(std::move(summary)).Get());
    }
    *results = plat::ComPtr<IKORUTransactionSummaries>(summaries.Get()).Detach();
  });
}

HRESULT TKORUTransaction::GetTransactionInfo(BSTR TxRefGUID, IKORUTransactionResult** Result) {
  if (!Cleared(Result)) return plat::E_POINTER;
  return Guard([&] {
    *Result =
        HandOut<TKORUTransactionResult, IKORUTransactionResult>(fCore.GetTransactionInfo(Text(TxRefGUID)));
  });
}

HRESULT TKORUTransaction::CreateToken(BSTR PAN, BSTR ExpiryDate, BSTR StartDate, BSTR IssueNumber,
                                      BSTR CardHolderName, BSTR Add1, BSTR Add2, BSTR Add3, BSTR Add4,
                                      BSTR Add5, BSTR Postcode, BSTR CustomerRef,
                                      IKORUTokenResponse** Result) {
  if (!Cleared(Result)) return plat::E_POINTER;
  return Guard([&] {
    // The same card and holder helpers as in Authorise, so a token is made from details converted
    // in the same way as those of a direct payment.
    TCreateTokenParams params{Card(PAN, ExpiryDate, StartDate, IssueNumber),
                              Holder(CardHolderName, Add1, Add2, Add3, Add4, Add5, Postcode),
                              Text(CustomerRef)};
    *Result = HandOut<TKORUTokenResponse, IKORUTokenResponse>(fCore.CreateToken(params));
  });
}

HRESULT TKORUTransaction::DeleteToken(BSTR Token, int32_t* Result) {
  if (Result == nullptr) return plat::E_POINTER;
  *Result = 0;
  // As with Settle, a 0 in *Result may stem from a failed call, so callers need to look at the
  // HRESULT first.
  return Guard([&] { *Result = fCore.DeleteToken(Text(Token)); });
}

}  // namespace koruclient
