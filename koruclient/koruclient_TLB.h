// The type library of koruclient: its identity, the six dual interfaces
// and the class ids of the six creatable classes. Callers (cardpaysvc)
// bind to these vtables at compile time, so the order of the members below
// is the binary contract: after the three IUnknown and four IDispatch
// methods come the members in dispatch-id order, a property's get accessor
// first and its put accessor right after it. Every member returns an
// HRESULT; a get accessor's out value and an operation's result come last.
//
// Texts are BSTRs (UTF-16), integers signed 32-bit, amounts CURRENCY.
// Results that are objects are handed out with one reference, which the
// caller releases.
#pragma once

#include <cstdint>

#include "platform/com/com_interfaces.h"

namespace koruclient {

using plat::BSTR;
using plat::CURRENCY;
using plat::HRESULT;

// koruclient Library, version 1.0.
inline constexpr plat::GUID LIBID_koruclient = {
    0xF7DC71DD, 0x1078, 0x4548, {0xBD, 0x33, 0xE7, 0xCC, 0x79, 0x23, 0x84, 0xE7}};

// The ids below come in pairs: an IID names a vtable layout, a CLSID names the class that a
// factory creates. Compiled callers carry copies of both, so a published value must not change,
// and an incompatible change to an interface needs a new IID.
inline constexpr plat::IID IID_IKORUTransaction = {
    0xD516F993, 0xE6E4, 0x45F9, {0xB3, 0xAE, 0x3C, 0x7B, 0x23, 0x19, 0x55, 0x4D}};
// The class table in koruclient.cpp ties this id to TKORUTransaction; DllGetClassObject looks
// classes up through that table, and registration uses it too.
inline constexpr plat::CLSID CLSID_KORUTransaction = {
    0x2B2D8361, 0xF53A, 0x4F05, {0xBF, 0x61, 0x07, 0x23, 0xC4, 0x8A, 0x3F, 0x8A}};
inline constexpr plat::IID IID_IKORUCardInfo = {
    0x168239E9, 0x3F15, 0x4266, {0xAE, 0xFA, 0x39, 0x27, 0xB2, 0x6E, 0x84, 0xB1}};
inline constexpr plat::CLSID CLSID_KORUCardInfo = {
    0x34B62EB0, 0xA6D4, 0x46AD, {0x82, 0xE9, 0x3B, 0xFB, 0x15, 0x6E, 0x74, 0x53}};
inline constexpr plat::IID IID_IKORUTokenResponse = {
    0x5F4C1E27, 0xBA9C, 0x4933, {0xBD, 0xB6, 0x82, 0x80, 0x24, 0x4F, 0xC2, 0x5A}};
inline constexpr plat::CLSID CLSID_KORUTokenResponse = {
    0xEB546E3A, 0x486C, 0x486F, {0xAE, 0x1C, 0x04, 0xBE, 0xBF, 0x62, 0x38, 0x96}};
inline constexpr plat::IID IID_IKORUTransactionResult = {
    0x42151762, 0xC504, 0x4390, {0xA7, 0x4C, 0x03, 0xA4, 0x26, 0x0A, 0xAC, 0xAE}};
// Result classes have class ids and factories of their own as well, although callers normally
// receive these objects from an operation instead of creating them.
inline constexpr plat::CLSID CLSID_KORUTransactionResult = {
    0xA5A0D4E0, 0xDCEF, 0x40DF, {0xAB, 0xA2, 0x94, 0x29, 0xB5, 0xC5, 0x86, 0x25}};
inline constexpr plat::IID IID_IKORUTransactionSummaries = {
    0x6CDDB353, 0xC125, 0x4566, {0x88, 0xEC, 0x97, 0x23, 0x52, 0x62, 0xE1, 0x80}};
inline constexpr plat::CLSID CLSID_KORUTransactionSummaries = {
    0xE4125B84, 0x5289, 0x4A63, {0xA5, 0x50, 0x3A, 0x48, 0xDF, 0x0C, 0x4D, 0x8C}};
inline constexpr plat::IID IID_IKORUTransactionSummary = {
    0xDAF430D3, 0x0608, 0x444C, {0x84, 0x52, 0xBE, 0x29, 0x8E, 0x5B, 0x2F, 0xD6}};
inline constexpr plat::CLSID CLSID_KORUTransactionSummary = {
    0xB7BC97E1, 0x2B02, 0x4B58, {0xAE, 0x2A, 0x8D, 0x93, 0x2D, 0x58, 0x33, 0xAF}};

// Card information (GetBinInfo). Dispatch ids 1 to 13.
struct IKORUCardInfo : plat::IDispatch {
  // Ties the interface type to its IID, so template code can get the id from the type alone.
  // Static members and aliases take no vtable slot and leave the binary layout untouched.
  static constexpr const plat::IID& kIid = IID_IKORUCardInfo;
  using Base = plat::IDispatch;

  // Counting from 0, the seven inherited methods fill slots 0 to 6, so the property with dispatch
  // id n has its get accessor in slot 7 + 2(n - 1) and its put accessor in the next. ErrorCode, id
  // 1, is in slots 7 and 8.
  virtual HRESULT get_ErrorCode(int32_t* Value) = 0;
  virtual HRESULT put_ErrorCode(int32_t Value) = 0;
  // By COM convention the caller owns the returned BSTR and frees it with SysFreeString. A BSTR
  // given to a put accessor stays the caller's, so an implementation that keeps the text must copy
  // it.
  virtual HRESULT get_ErrorMessage(BSTR* Value) = 0;
  virtual HRESULT put_ErrorMessage(BSTR Value) = 0;
  virtual HRESULT get_CardScheme(BSTR* Value) = 0;
  virtual HRESULT put_CardScheme(BSTR Value) = 0;
  virtual HRESULT get_CardIssuer(BSTR* Value) = 0;
  virtual HRESULT put_CardIssuer(BSTR Value) = 0;
  virtual HRESULT get_Supports(int32_t* Value) = 0;
  virtual HRESULT put_Supports(int32_t Value) = 0;
  virtual HRESULT get_IssueLength(int32_t* Value) = 0;
  virtual HRESULT put_IssueLength(int32_t Value) = 0;
  virtual HRESULT get_IssuePosition(int32_t* Value) = 0;
  virtual HRESULT put_IssuePosition(int32_t Value) = 0;
  virtual HRESULT get_ValidFromLength(int32_t* Value) = 0;
  virtual HRESULT put_ValidFromLength(int32_t Value) = 0;
  virtual HRESULT get_ValidFromPosition(int32_t* Value) = 0;
  virtual HRESULT put_ValidFromPosition(int32_t Value) = 0;
  virtual HRESULT get_PanLength(int32_t* Value) = 0;
  virtual HRESULT put_PanLength(int32_t Value) = 0;
  // A full 32-bit integer, not a 16-bit VARIANT_BOOL; a caller that declares the smaller type
  // would have its variable overrun.
  virtual HRESULT get_HotList(int32_t* Value) = 0;
  virtual HRESULT put_HotList(int32_t Value) = 0;
  virtual HRESULT get_ServiceCodePosition(int32_t* Value) = 0;
  virtual HRESULT put_ServiceCodePosition(int32_t Value) = 0;
  // Dispatch id 13, so slots 31 and 32. A new property can go only after this pair, and under a
  // new IID, because callers built against the old layout know nothing beyond it.
  virtual HRESULT get_CountryCode(BSTR* Value) = 0;
  virtual HRESULT put_CountryCode(BSTR Value) = 0;

 protected:
  // Protected and not virtual: an interface pointer cannot be deleted, only released, and the
  // vtable gains no destructor entries, which would break the agreed layout.
  ~IKORUCardInfo() = default;
};

// Token response (CreateToken). Dispatch ids 1 to 3.
struct IKORUTokenResponse : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_IKORUTokenResponse;
  using Base = plat::IDispatch;

  // A card number that fails the check in CreateToken is reported here as 51617 with its table
  // text in ErrorMessage, so a caller has to read this code as well as the HRESULT.
  virtual HRESULT get_ErrorCode(int32_t* Value) = 0;
  virtual HRESULT put_ErrorCode(int32_t Value) = 0;
  virtual HRESULT get_ErrorMessage(BSTR* Value) = 0;
  virtual HRESULT put_ErrorMessage(BSTR Value) = 0;
  // Dispatch id 3, in slots 11 and 12, the last pair of this interface.
  virtual HRESULT get_Token(BSTR* Value) = 0;
  virtual HRESULT put_Token(BSTR Value) = 0;

 protected:
  ~IKORUTokenResponse() = default;
};

// Transaction result (Authorise and the operations on one transaction).
// Dispatch ids 1 to 22.
struct IKORUTransactionResult : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_IKORUTransactionResult;
  using Base = plat::IDispatch;

  // Holds the outcome of the operation, while the HRESULT tells only whether the call itself
  // worked. A short transaction reference, for instance, arrives here as 51656, but an amount that
  // is not a number fails the call.
  virtual HRESULT get_ErrorCode(int32_t* Value) = 0;
  virtual HRESULT put_ErrorCode(int32_t Value) = 0;
  virtual HRESULT get_ErrorMessage(BSTR* Value) = 0;
  virtual HRESULT put_ErrorMessage(BSTR Value) = 0;
  virtual HRESULT get_TxRefGUID(BSTR* Value) = 0;
  virtual HRESULT put_TxRefGUID(BSTR Value) = 0;
  virtual HRESULT get_CardIssuer(BSTR* Value) = 0;
  virtual HRESULT put_CardIssuer(BSTR Value) = 0;
  virtual HRESULT get_CardScheme(BSTR* Value) = 0;
  virtual HRESULT put_CardScheme(BSTR Value) = 0;
  virtual HRESULT get_CardType(BSTR* Value) = 0;
  virtual HRESULT put_CardType(BSTR Value) = 0;
  virtual HRESULT get_TID(BSTR* Value) = 0;
  virtual HRESULT put_TID(BSTR Value) = 0;
  // Passed as text, so leading zeros survive the trip to the caller.
  virtual HRESULT get_MessageNo(BSTR* Value) = 0;
  virtual HRESULT put_MessageNo(BSTR Value) = 0;
  virtual HRESULT get_AuthStatus(int32_t* Value) = 0;
  virtual HRESULT put_AuthStatus(int32_t Value) = 0;
  virtual HRESULT get_CSCAVSResponse(BSTR* Value) = 0;
  virtual HRESULT put_CSCAVSResponse(BSTR Value) = 0;
  virtual HRESULT get_Authcode(BSTR* Value) = 0;
  virtual HRESULT put_Authcode(BSTR Value) = 0;
  virtual HRESULT get_TransactionRef(BSTR* Value) = 0;
  virtual HRESULT put_TransactionRef(BSTR Value) = 0;
  virtual HRESULT get_ResponseMsg(BSTR* Value) = 0;
  virtual HRESULT put_ResponseMsg(BSTR Value) = 0;
  virtual HRESULT get_ReferralPhoneNo(BSTR* Value) = 0;
  virtual HRESULT put_ReferralPhoneNo(BSTR Value) = 0;
  virtual HRESULT get_TxDate(BSTR* Value) = 0;
  virtual HRESULT put_TxDate(BSTR Value) = 0;
  virtual HRESULT get_MerchantNo(BSTR* Value) = 0;
  virtual HRESULT put_MerchantNo(BSTR Value) = 0;
  // CURRENCY is a 64-bit integer scaled by 10000, so 12.34 travels as 123400. The operations take
  // their amount as text instead, so the two forms need converting between them.
  virtual HRESULT get_Amount(CURRENCY* Value) = 0;
  virtual HRESULT put_Amount(CURRENCY Value) = 0;
  virtual HRESULT get_MaskedCardNo(BSTR* Value) = 0;
  virtual HRESULT put_MaskedCardNo(BSTR Value) = 0;
  virtual HRESULT get_ProcessStatus(int32_t* Value) = 0;
  virtual HRESULT put_ProcessStatus(int32_t Value) = 0;
  virtual HRESULT get_ProcessSeconds(int32_t* Value) = 0;
  virtual HRESULT put_ProcessSeconds(int32_t Value) = 0;
  virtual HRESULT get_AuxData(BSTR* Value) = 0;
  virtual HRESULT put_AuxData(BSTR Value) = 0;
  // Dispatch id 22, the last one, in slots 49 and 50.
  virtual HRESULT get_Currency(BSTR* Value) = 0;
  virtual HRESULT put_Currency(BSTR Value) = 0;

 protected:
  ~IKORUTransactionResult() = default;
};

// One summary of GetTransactions. Dispatch ids 1 to 15.
struct IKORUTransactionSummary : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_IKORUTransactionSummary;
  using Base = plat::IDispatch;

  // Each summary has its own code and message, because the collection that holds the summaries has
  // no error members.
  virtual HRESULT get_ErrorCode(int32_t* Value) = 0;
  virtual HRESULT put_ErrorCode(int32_t Value) = 0;
  virtual HRESULT get_ErrorMessage(BSTR* Value) = 0;
  virtual HRESULT put_ErrorMessage(BSTR Value) = 0;
  virtual HRESULT get_TxRefGUID(BSTR* Value) = 0;
  virtual HRESULT put_TxRefGUID(BSTR Value) = 0;
  virtual HRESULT get_CardIssuer(BSTR* Value) = 0;
  virtual HRESULT put_CardIssuer(BSTR Value) = 0;
  virtual HRESULT get_CardScheme(BSTR* Value) = 0;
  virtual HRESULT put_CardScheme(BSTR Value) = 0;
  // Id 6 here but id 9 in IKORUTransactionResult. The two interfaces share many member names at
  // different positions, so a pointer to one must never be cast to the other.
  virtual HRESULT get_AuthStatus(int32_t* Value) = 0;
  virtual HRESULT put_AuthStatus(int32_t Value) = 0;
  virtual HRESULT get_TransactionRef(BSTR* Value) = 0;
  virtual HRESULT put_TransactionRef(BSTR Value) = 0;
  virtual HRESULT get_TxDate(BSTR* Value) = 0;
  virtual HRESULT put_TxDate(BSTR Value) = 0;
  virtual HRESULT get_MerchantNo(BSTR* Value) = 0;
  virtual HRESULT put_MerchantNo(BSTR Value) = 0;
  // Id 10, so slots 25 and 26; the same property of IKORUTransactionResult has id 17 and slots 39
  // and 40.
  virtual HRESULT get_Amount(CURRENCY* Value) = 0;
  virtual HRESULT put_Amount(CURRENCY Value) = 0;
  virtual HRESULT get_MaskedCardNo(BSTR* Value) = 0;
  virtual HRESULT put_MaskedCardNo(BSTR Value) = 0;
  virtual HRESULT get_Currency(BSTR* Value) = 0;
  virtual HRESULT put_Currency(BSTR Value) = 0;
  virtual HRESULT get_Settled(int32_t* Value) = 0;
  virtual HRESULT put_Settled(int32_t Value) = 0;
  virtual HRESULT get_SettledDate(BSTR* Value) = 0;
  virtual HRESULT put_SettledDate(BSTR Value) = 0;
  virtual HRESULT get_TxType(int32_t* Value) = 0;
  virtual HRESULT put_TxType(int32_t Value) = 0;

 protected:
  ~IKORUTransactionSummary() = default;
};

// The summaries of GetTransactions: 1 Count, 2 Item (the default
// collection element), 3 _Emum (hidden; the collection itself, which is
// its own IEnumVARIANT).
struct IKORUTransactionSummaries : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_IKORUTransactionSummaries;
  using Base = plat::IDispatch;

  // All three members are read-only and take one slot each: Count is in slot 7, Item in 8 and
  // _Emum in 9.
  virtual HRESULT get_Count(int32_t* Value) = 0;
  // Each element comes with its own reference, so a loop over the collection must release every
  // summary as well as the collection.
  virtual HRESULT get_Item(int32_t index, IKORUTransactionSummary** Result) = 0;
  // Returned as IUnknown, so the caller queries it for IEnumVARIANT and releases both pointers.
  // The enumerator is the collection object, which stays alive as long as either reference is
  // held.
  virtual HRESULT get__Emum(plat::IUnknown** Value) = 0;

 protected:
  ~IKORUTransactionSummaries() = default;
};

// The transaction object, the one class a caller creates. Dispatch ids 1
// to 10 for the operations, 11 ServerAddress, 12 Username, 13 Password,
// 14 PSPID.
struct IKORUTransaction : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_IKORUTransaction;
  using Base = plat::IDispatch;

  // Operations take one slot each, so ids 1 to 10 are in slots 7 to 16. An empty PAN yields 51640
  // "Missing PAN" in the result; the Luhn rule is not part of this operation's check.
  virtual HRESULT GetBinInfo(BSTR PAN, int32_t Mode, IKORUCardInfo** Result) = 0;
  // Most arguments are BSTRs in a row, so the compiler cannot notice two that are swapped. Amount
  // is decimal text of at least 0.10, TransactionRef has 6 to 15 UTF-16 units, and TxRefGUID is
  // either empty or a braced GUID.
  virtual HRESULT Authorise(BSTR PAN, BSTR ExpiryDate, BSTR StartDate, BSTR IssueNumber, BSTR CSC,
                            BSTR CardHolderName, BSTR Add1, BSTR Add2, BSTR Add3, BSTR Add4, BSTR Add5,
                            BSTR Postcode, BSTR TransactionRef, BSTR Amount, int32_t TransactionType,
                            BSTR TxRefGUID, BSTR Currency, BSTR AuxData, BSTR AuxDataEncodingMethod,
                            int32_t ProcessMode, BSTR TID, BSTR EMVTerminalType,
                            IKORUTransactionResult** Result) = 0;
  // Takes a token in place of the card data, so the card and issue number checks fall away, while
  // those for reference, auxiliary data, amount, CSC and GUID remain. LastFourDigits is not
  // examined by CheckAuthoriseToken.
  virtual HRESULT AuthoriseToken(BSTR Token, BSTR LastFourDigits, BSTR CSC, BSTR TransactionRef, BSTR Amount,
                                 int32_t TransactionType, BSTR TxRefGUID, BSTR Currency, BSTR AuxData,
                                 BSTR AuxDataEncodingMethod, int32_t ProcessMode, BSTR TID,
                                 BSTR EMVTerminalType, IKORUTransactionResult** Result) = 0;
  // Hands back a plain number, as DeleteToken does, so there is no object to release and no
  // message text.
  virtual HRESULT Settle(BSTR TxRefGUID, int32_t* Result) = 0;
  virtual HRESULT PostReversal(BSTR TxRefGUID, IKORUTransactionResult** Result) = 0;
  // AuthStatus and Authcode are inputs here, whereas the result object reports properties with the
  // same names.
  virtual HRESULT PostReferral(BSTR TxRefGUID, int32_t AuthStatus, BSTR Authcode, BSTR TransactionDateTime,
                               IKORUTransactionResult** Result) = 0;
  virtual HRESULT GetTransactions(BSTR StartDate, BSTR EndDate, BSTR SearchString, int32_t Status,
                                  int32_t Order, IKORUTransactionSummaries** results) = 0;
  virtual HRESULT GetTransactionInfo(BSTR TxRefGUID, IKORUTransactionResult** Result) = 0;
  // Only the card number is examined by CheckCreateToken; the dates, issue number and address pass
  // without a local check.
  virtual HRESULT CreateToken(BSTR PAN, BSTR ExpiryDate, BSTR StartDate, BSTR IssueNumber,
                              BSTR CardHolderName, BSTR Add1, BSTR Add2, BSTR Add3, BSTR Add4, BSTR Add5,
                              BSTR Postcode, BSTR CustomerRef, IKORUTokenResponse** Result) = 0;
  virtual HRESULT DeleteToken(BSTR Token, int32_t* Result) = 0;
  // The address and credentials belong to the object and are not arguments of any operation. From
  // here on each id takes two slots: ServerAddress, id 11, has 17 and 18, and PSPID, id 14, has 23
  // and 24.
  virtual HRESULT get_ServerAddress(BSTR* Value) = 0;
  virtual HRESULT put_ServerAddress(BSTR Value) = 0;
  virtual HRESULT get_Username(BSTR* Value) = 0;
  virtual HRESULT put_Username(BSTR Value) = 0;
  virtual HRESULT get_Password(BSTR* Value) = 0;
  virtual HRESULT put_Password(BSTR Value) = 0;
  virtual HRESULT get_PSPID(BSTR* Value) = 0;
  virtual HRESULT put_PSPID(BSTR Value) = 0;

 protected:
  ~IKORUTransaction() = default;
};

}  // namespace koruclient
