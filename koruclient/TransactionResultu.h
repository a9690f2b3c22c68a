// The results of the operations on transactions: KORUTransactionResult
// (Authorise and the operations on one transaction), KORUTransactionSummary
// and KORUTransactionSummaries (GetTransactions).
#pragma once

#include <cstdint>
#include <vector>

#include "koruclient/RecordObject.h"
#include "koruclient/core/ResultRecords.h"
#include "koruclient/koruclient_TLB.h"
#include "platform/com/com_ptr.h"

namespace koruclient {

// The three descriptions stand before the classes because each class passes its own to its base as
// a template argument. The tables behind them are in the source file, and a property added to a
// class needs its entries there before callers can reach it by name.
extern const plat::DispInterface kIKORUTransactionResult;
extern const plat::DispInterface kIKORUTransactionSummary;
extern const plat::DispInterface kIKORUTransactionSummaries;

// The full record of one transaction. The accessors name a field by member pointer and the base
// does the rest: its overloads copy numbers, carry amounts over unscaled and convert texts. A
// field whose type changes in the record therefore picks another overload, and the accessor's
// parameter type must change with it.
class TKORUTransactionResult
    : public TRecordObject<TTransactionResultData, IKORUTransactionResult, kIKORUTransactionResult> {
  using R = TTransactionResultData;

 public:
  using TRecordObject::TRecordObject;

  // This is data of the transaction call, separate from the HRESULT of the accessor: S_OK here
  // says only that the code was read, not that the operation succeeded.
  HRESULT get_ErrorCode(int32_t* Value) override { return GetField(&R::fErrorCode, Value); }
  HRESULT put_ErrorCode(int32_t Value) override { return PutField(&R::fErrorCode, Value); }
  HRESULT get_ErrorMessage(BSTR* Value) override { return GetField(&R::fErrorMessage, Value); }
  HRESULT put_ErrorMessage(BSTR Value) override { return PutField(&R::fErrorMessage, Value); }
  HRESULT get_TxRefGUID(BSTR* Value) override { return GetField(&R::fTxRefGUID, Value); }
  // Like the other puts, this changes the object's own record only; nothing is sent to the
  // service.
  HRESULT put_TxRefGUID(BSTR Value) override { return PutField(&R::fTxRefGUID, Value); }
  HRESULT get_CardIssuer(BSTR* Value) override { return GetField(&R::fCardIssuer, Value); }
  HRESULT put_CardIssuer(BSTR Value) override { return PutField(&R::fCardIssuer, Value); }
  HRESULT get_CardScheme(BSTR* Value) override { return GetField(&R::fCardScheme, Value); }
  HRESULT put_CardScheme(BSTR Value) override { return PutField(&R::fCardScheme, Value); }
  HRESULT get_CardType(BSTR* Value) override { return GetField(&R::fCardType, Value); }
  HRESULT put_CardType(BSTR Value) override { return PutField(&R::fCardType, Value); }
  HRESULT get_TID(BSTR* Value) override { return GetField(&R::fTID, Value); }
  HRESULT put_TID(BSTR Value) override { return PutField(&R::fTID, Value); }
  // Kept as text, so a value such as 007 keeps its leading zeros.
  HRESULT get_MessageNo(BSTR* Value) override { return GetField(&R::fMessageNo, Value); }
  HRESULT put_MessageNo(BSTR Value) override { return PutField(&R::fMessageNo, Value); }
  HRESULT get_AuthStatus(int32_t* Value) override { return GetField(&R::fAuthStatus, Value); }
  HRESULT put_AuthStatus(int32_t Value) override { return PutField(&R::fAuthStatus, Value); }
  HRESULT get_CSCAVSResponse(BSTR* Value) override { return GetField(&R::fCSCAVSResponse, Value); }
  HRESULT put_CSCAVSResponse(BSTR Value) override { return PutField(&R::fCSCAVSResponse, Value); }
  HRESULT get_Authcode(BSTR* Value) override { return GetField(&R::fAuthcode, Value); }
  HRESULT put_Authcode(BSTR Value) override { return PutField(&R::fAuthcode, Value); }
  HRESULT get_TransactionRef(BSTR* Value) override { return GetField(&R::fTransactionRef, Value); }
  HRESULT put_TransactionRef(BSTR Value) override { return PutField(&R::fTransactionRef, Value); }
  HRESULT get_ResponseMsg(BSTR* Value) override { return GetField(&R::fResponseMsg, Value); }
  HRESULT put_ResponseMsg(BSTR Value) override { return PutField(&R::fResponseMsg, Value); }
  HRESULT get_ReferralPhoneNo(BSTR* Value) override { return GetField(&R::fReferralPhoneNo, Value); }
  HRESULT put_ReferralPhoneNo(BSTR Value) override { return PutField(&R::fReferralPhoneNo, Value); }
  // The date is handed over as the text in the record, with no parsing and no change of format or
  // time zone.
  HRESULT get_TxDate(BSTR* Value) override { return GetField(&R::fTxDate, Value); }
  HRESULT put_TxDate(BSTR Value) override { return PutField(&R::fTxDate, Value); }
  HRESULT get_MerchantNo(BSTR* Value) override { return GetField(&R::fMerchantNo, Value); }
  HRESULT put_MerchantNo(BSTR Value) override { return PutField(&R::fMerchantNo, Value); }
  // CURRENCY is a 64-bit integer in units of one ten-thousandth, and the record keeps that same
  // integer. An amount of 12.34 is held as 123400 and reaches the caller without rounding.
  HRESULT get_Amount(CURRENCY* Value) override { return GetField(&R::fAmount, Value); }
  HRESULT put_Amount(CURRENCY Value) override { return PutField(&R::fAmount, Value); }
  HRESULT get_MaskedCardNo(BSTR* Value) override { return GetField(&R::fMaskedCardNo, Value); }
  HRESULT put_MaskedCardNo(BSTR Value) override { return PutField(&R::fMaskedCardNo, Value); }
  // A plain number that is stored and returned without a range check, so a reader must be ready
  // for values it does not know.
  HRESULT get_ProcessStatus(int32_t* Value) override { return GetField(&R::fProcessStatus, Value); }
  HRESULT put_ProcessStatus(int32_t Value) override { return PutField(&R::fProcessStatus, Value); }
  HRESULT get_ProcessSeconds(int32_t* Value) override { return GetField(&R::fProcessSeconds, Value); }
  HRESULT put_ProcessSeconds(int32_t Value) override { return PutField(&R::fProcessSeconds, Value); }
  HRESULT get_AuxData(BSTR* Value) override { return GetField(&R::fAuxData, Value); }
  HRESULT put_AuxData(BSTR Value) override { return PutField(&R::fAuxData, Value); }
  // Held apart from the amount: putting another currency does not convert or rescale Amount.
  HRESULT get_Currency(BSTR* Value) override { return GetField(&R::fCurrency, Value); }
  HRESULT put_Currency(BSTR Value) override { return PutField(&R::fCurrency, Value); }

 protected:
  const char* ErrorSource() const override { return "koruclient.KORUTransactionResult"; }
};

// The shorter record of one transaction in a list. It lacks fields of the full result such as
// CardType, Authcode and AuxData, and adds Settled, SettledDate and TxType. The two classes share
// no record type, so a field wanted in both has to be added to each.
class TKORUTransactionSummary
    : public TRecordObject<TTransactionSummaryData, IKORUTransactionSummary, kIKORUTransactionSummary> {
  using R = TTransactionSummaryData;

 public:
  using TRecordObject::TRecordObject;

  // The collection has no ErrorCode of its own, so a code can be read only from a summary inside
  // it.
  HRESULT get_ErrorCode(int32_t* Value) override { return GetField(&R::fErrorCode, Value); }
  HRESULT put_ErrorCode(int32_t Value) override { return PutField(&R::fErrorCode, Value); }
  HRESULT get_ErrorMessage(BSTR* Value) override { return GetField(&R::fErrorMessage, Value); }
  HRESULT put_ErrorMessage(BSTR Value) override { return PutField(&R::fErrorMessage, Value); }
  // Settle, PostReversal and GetTransactionInfo of KORUTransaction take a parameter of this name.
  HRESULT get_TxRefGUID(BSTR* Value) override { return GetField(&R::fTxRefGUID, Value); }
  HRESULT put_TxRefGUID(BSTR Value) override { return PutField(&R::fTxRefGUID, Value); }
  HRESULT get_CardIssuer(BSTR* Value) override { return GetField(&R::fCardIssuer, Value); }
  HRESULT put_CardIssuer(BSTR Value) override { return PutField(&R::fCardIssuer, Value); }
  HRESULT get_CardScheme(BSTR* Value) override { return GetField(&R::fCardScheme, Value); }
  HRESULT put_CardScheme(BSTR Value) override { return PutField(&R::fCardScheme, Value); }
  HRESULT get_AuthStatus(int32_t* Value) override { return GetField(&R::fAuthStatus, Value); }
  HRESULT put_AuthStatus(int32_t Value) override { return PutField(&R::fAuthStatus, Value); }
  HRESULT get_TransactionRef(BSTR* Value) override { return GetField(&R::fTransactionRef, Value); }
  HRESULT put_TransactionRef(BSTR Value) override { return PutField(&R::fTransactionRef, Value); }
  HRESULT get_TxDate(BSTR* Value) override { return GetField(&R::fTxDate, Value); }
  HRESULT put_TxDate(BSTR Value) override { return PutField(&R::fTxDate, Value); }
  HRESULT get_MerchantNo(BSTR* Value) override { return GetField(&R::fMerchantNo, Value); }
  HRESULT put_MerchantNo(BSTR Value) override { return PutField(&R::fMerchantNo, Value); }
  // Uses the same scale as the full result, so the two amounts compare directly: 5000 stands for
  // 0.5 in both.
  HRESULT get_Amount(CURRENCY* Value) override { return GetField(&R::fAmount, Value); }
  HRESULT put_Amount(CURRENCY Value) override { return PutField(&R::fAmount, Value); }
  HRESULT get_MaskedCardNo(BSTR* Value) override { return GetField(&R::fMaskedCardNo, Value); }
  HRESULT put_MaskedCardNo(BSTR Value) override { return PutField(&R::fMaskedCardNo, Value); }
  HRESULT get_Currency(BSTR* Value) override { return GetField(&R::fCurrency, Value); }
  HRESULT put_Currency(BSTR Value) override { return PutField(&R::fCurrency, Value); }
  // A 32-bit number and not a COM boolean; whatever is put comes back unchanged and is not reduced
  // to 0 or 1.
  HRESULT get_Settled(int32_t* Value) override { return GetField(&R::fSettled, Value); }
  HRESULT put_Settled(int32_t Value) override { return PutField(&R::fSettled, Value); }
  // Independent of Settled: a put to either one leaves the other as it was, and nothing checks
  // that the two agree.
  HRESULT get_SettledDate(BSTR* Value) override { return GetField(&R::fSettledDate, Value); }
  HRESULT put_SettledDate(BSTR Value) override { return PutField(&R::fSettledDate, Value); }
  HRESULT get_TxType(int32_t* Value) override { return GetField(&R::fTxType, Value); }
  HRESULT put_TxType(int32_t Value) override { return PutField(&R::fTxType, Value); }

 protected:
  const char* ErrorSource() const override { return "koruclient.KORUTransactionSummary"; }
};

// The summaries in the order they were added, and an enumeration position
// (the index of the next summary Next hands out, 0 at the start). The
// collection is its own IEnumVARIANT: _Emum and Clone hand out the object
// itself, so every reference to it shares the one position. The content is
// fixed once GetTransactions has returned the collection.
class TKORUTransactionSummaries
    : public plat::ComObject<plat::DualInterface<IKORUTransactionSummaries, kIKORUTransactionSummaries>,
                             plat::IEnumVARIANT> {
 public:
  // Appends `summary` (a reference of the list's own) and returns its
  // index.
  int32_t Add(IKORUTransactionSummary* summary);

  // Answers 0 for an empty collection, and the enumeration position has no effect on it.
  HRESULT get_Count(int32_t* Value) override;
  // Fails with "List index out of bounds (<index>)" outside 0 to Count - 1.
  HRESULT get_Item(int32_t index, IKORUTransactionSummary** Result) override;
  // Sets the position back to 0 and hands out the collection itself.
  HRESULT get__Emum(plat::IUnknown** Value) override;

  // Each summary fetched is a VT_DISPATCH with a reference of its own;
  // `items` is written without being read or cleared.
  HRESULT Next(plat::ULONG count, plat::VARIANT* items, plat::ULONG* fetched) override;
  // S_OK and the position moved on by `count` when that many remain, else
  // S_FALSE with the position at the end.
  HRESULT Skip(plat::ULONG count) override;
  // Acts for every holder of the collection, since there is one position: a loop another holder
  // has under way starts again from the first summary.
  HRESULT Reset() override;
  // The same object again, sharing the position.
  HRESULT Clone(plat::IEnumVARIANT** copy) override;

 protected:
  const char* ErrorSource() const override { return "koruclient.KORUTransactionSummaries"; }

 private:
  // Each entry holds a reference, which keeps the summary alive as long as the collection. Item
  // and Next hand out these same objects and not copies, so a put through one pointer is seen by
  // everyone who fetched that summary, and a fetched summary outlives the collection until its
  // holder releases it.
  std::vector<plat::ComPtr<IKORUTransactionSummary>> fList;
  // Stays between 0 and the list size, and Skip relies on that when it subtracts. Equal to the
  // size means nothing is left: with three summaries, 3 makes Next answer S_FALSE for any count
  // above 0.
  size_t fPosition = 0;
};

}  // namespace koruclient
