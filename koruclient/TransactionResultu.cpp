/*
 * Holds the dispatch tables of the three transaction result interfaces and the working code of the
 * summary collection. The tables tie names and dispatch ids to the accessors. The collection is
 * filled through Add and then read in two ways: by index through Count and Item, or in sequence
 * through _Emum, Next, Skip and Reset. The sequential calls share one position kept in the
 * collection, while Item leaves it alone, so reading by index in the middle of an enumeration does
 * not disturb it.
 */
#include "koruclient/TransactionResultu.h"

#include <string>

#include "vcl/Format.h"

namespace koruclient {

namespace {

using IR = IKORUTransactionResult;
using IS = IKORUTransactionSummary;
using IC = IKORUTransactionSummaries;

// The get and the put of a property carry the same id and name and differ only in the kind of
// call. Callers may have stored the ids, so a new property needs an unused number and the present
// ones must stay.
constexpr plat::DispMember kResultMembers[] = {
    plat::DispGet<&IR::get_ErrorCode>(1, "ErrorCode"),
    plat::DispPut<&IR::put_ErrorCode>(1, "ErrorCode"),
    plat::DispGet<&IR::get_ErrorMessage>(2, "ErrorMessage"),
    plat::DispPut<&IR::put_ErrorMessage>(2, "ErrorMessage"),
    plat::DispGet<&IR::get_TxRefGUID>(3, "TxRefGUID"),
    plat::DispPut<&IR::put_TxRefGUID>(3, "TxRefGUID"),
    plat::DispGet<&IR::get_CardIssuer>(4, "CardIssuer"),
    plat::DispPut<&IR::put_CardIssuer>(4, "CardIssuer"),
    plat::DispGet<&IR::get_CardScheme>(5, "CardScheme"),
    plat::DispPut<&IR::put_CardScheme>(5, "CardScheme"),
    plat::DispGet<&IR::get_CardType>(6, "CardType"),
    plat::DispPut<&IR::put_CardType>(6, "CardType"),
    plat::DispGet<&IR::get_TID>(7, "TID"),
    plat::DispPut<&IR::put_TID>(7, "TID"),
    plat::DispGet<&IR::get_MessageNo>(8, "MessageNo"),
    plat::DispPut<&IR::put_MessageNo>(8, "MessageNo"),
    plat::DispGet<&IR::get_AuthStatus>(9, "AuthStatus"),
    plat::DispPut<&IR::put_AuthStatus>(9, "AuthStatus"),
    plat::DispGet<&IR::get_CSCAVSResponse>(10, "CSCAVSResponse"),
    plat::DispPut<&IR::put_CSCAVSResponse>(10, "CSCAVSResponse"),
    plat::DispGet<&IR::get_Authcode>(11, "Authcode"),
    plat::DispPut<&IR::put_Authcode>(11, "Authcode"),
    plat::DispGet<&IR::get_TransactionRef>(12, "TransactionRef"),
    plat::DispPut<&IR::put_TransactionRef>(12, "TransactionRef"),
    plat::DispGet<&IR::get_ResponseMsg>(13, "ResponseMsg"),
    plat::DispPut<&IR::put_ResponseMsg>(13, "ResponseMsg"),
    plat::DispGet<&IR::get_ReferralPhoneNo>(14, "ReferralPhoneNo"),
    plat::DispPut<&IR::put_ReferralPhoneNo>(14, "ReferralPhoneNo"),
    plat::DispGet<&IR::get_TxDate>(15, "TxDate"),
    plat::DispPut<&IR::put_TxDate>(15, "TxDate"),
    plat::DispGet<&IR::get_MerchantNo>(16, "MerchantNo"),
    plat::DispPut<&IR::put_MerchantNo>(16, "MerchantNo"),
    plat::DispGet<&IR::get_Amount>(17, "Amount"),
    plat::DispPut<&IR::put_Amount>(17, "Amount"),
    plat::DispGet<&IR::get_MaskedCardNo>(18, "MaskedCardNo"),
    plat::DispPut<&IR::put_MaskedCardNo>(18, "MaskedCardNo"),
    plat::DispGet<&IR::get_ProcessStatus>(19, "ProcessStatus"),
    plat::DispPut<&IR::put_ProcessStatus>(19, "ProcessStatus"),
    plat::DispGet<&IR::get_ProcessSeconds>(20, "ProcessSeconds"),
    plat::DispPut<&IR::put_ProcessSeconds>(20, "ProcessSeconds"),
    plat::DispGet<&IR::get_AuxData>(21, "AuxData"),
    plat::DispPut<&IR::put_AuxData>(21, "AuxData"),
    plat::DispGet<&IR::get_Currency>(22, "Currency"),
    plat::DispPut<&IR::put_Currency>(22, "Currency"),
};

// The ids agree with those of the full result only for the first five properties: AuthStatus is 6
// here and 9 there, Amount 10 here and 17 there. An id taken from one interface must not be used
// on the other.
constexpr plat::DispMember kSummaryMembers[] = {
    plat::DispGet<&IS::get_ErrorCode>(1, "ErrorCode"),
    plat::DispPut<&IS::put_ErrorCode>(1, "ErrorCode"),
    plat::DispGet<&IS::get_ErrorMessage>(2, "ErrorMessage"),
    plat::DispPut<&IS::put_ErrorMessage>(2, "ErrorMessage"),
    plat::DispGet<&IS::get_TxRefGUID>(3, "TxRefGUID"),
    plat::DispPut<&IS::put_TxRefGUID>(3, "TxRefGUID"),
    plat::DispGet<&IS::get_CardIssuer>(4, "CardIssuer"),
    plat::DispPut<&IS::put_CardIssuer>(4, "CardIssuer"),
    plat::DispGet<&IS::get_CardScheme>(5, "CardScheme"),
    plat::DispPut<&IS::put_CardScheme>(5, "CardScheme"),
    plat::DispGet<&IS::get_AuthStatus>(6, "AuthStatus"),
    plat::DispPut<&IS::put_AuthStatus>(6, "AuthStatus"),
    plat::DispGet<&IS::get_TransactionRef>(7, "TransactionRef"),
    plat::DispPut<&IS::put_TransactionRef>(7, "TransactionRef"),
    plat::DispGet<&IS::get_TxDate>(8, "TxDate"),
    plat::DispPut<&IS::put_TxDate>(8, "TxDate"),
    plat::DispGet<&IS::get_MerchantNo>(9, "MerchantNo"),
    plat::DispPut<&IS::put_MerchantNo>(9, "MerchantNo"),
    plat::DispGet<&IS::get_Amount>(10, "Amount"),
    plat::DispPut<&IS::put_Amount>(10, "Amount"),
    plat::DispGet<&IS::get_MaskedCardNo>(11, "MaskedCardNo"),
    plat::DispPut<&IS::put_MaskedCardNo>(11, "MaskedCardNo"),
    plat::DispGet<&IS::get_Currency>(12, "Currency"),
    plat::DispPut<&IS::put_Currency>(12, "Currency"),
    plat::DispGet<&IS::get_Settled>(13, "Settled"),
    plat::DispPut<&IS::put_Settled>(13, "Settled"),
    plat::DispGet<&IS::get_SettledDate>(14, "SettledDate"),
    plat::DispPut<&IS::put_SettledDate>(14, "SettledDate"),
    plat::DispGet<&IS::get_TxType>(15, "TxType"),
    plat::DispPut<&IS::put_TxType>(15, "TxType"),
};

// There are no puts, so the collection is read-only for COM callers. Item takes one argument,
// named index, and is flagged as the accessor of the collection's elements; _Emum is flagged as
// hidden from object browsers.
constexpr plat::DispMember kSummariesMembers[] = {
    plat::DispGet<&IC::get_Count>(1, "Count"),
    plat::DispGet<&IC::get_Item>(2, "Item", "index", plat::FUNCFLAG_FDEFAULTCOLLELEM),
    plat::DispGet<&IC::get__Emum>(3, "_Emum", "", plat::FUNCFLAG_FHIDDEN),
};

}  // namespace

extern const plat::DispInterface kIKORUTransactionResult = {
    IID_IKORUTransactionResult,
    "IKORUTransactionResult",
    "Dispatch interface for KORUTransactionResult Object",
    1,
    0,
    kResultMembers};
extern const plat::DispInterface kIKORUTransactionSummary = {
    IID_IKORUTransactionSummary,
    "IKORUTransactionSummary",
    "Dispatch interface for KORUTransactionSummary Object",
    1,
    0,
    kSummaryMembers};
extern const plat::DispInterface kIKORUTransactionSummaries = {
    IID_IKORUTransactionSummaries,
    "IKORUTransactionSummaries",
    "Dispatch interface for KORUTransactionSummaries Object",
    1,
    0,
    kSummariesMembers};

// The new summary goes to the end, so indexes already handed out stay valid; the third call
// returns 2.
int32_t TKORUTransactionSummaries::Add(IKORUTransactionSummary* summary) {
  fList.emplace_back(summary);
  return static_cast<int32_t>(fList.size() - 1);
}

HRESULT TKORUTransactionSummaries::get_Count(int32_t* Value) {
  if (Value == nullptr) return plat::E_POINTER;
  *Value = static_cast<int32_t>(fList.size());
  return plat::S_OK;
}

// The out pointer is cleared before the index is looked at, so a refused index leaves the caller
// with null and not with an old pointer.
HRESULT TKORUTransactionSummaries::get_Item(int32_t index, IKORUTransactionSummary** Result) {
  if (Result == nullptr) return plat::E_POINTER;
  *Result = nullptr;
  // The exception must not cross the COM boundary, so it is thrown inside the guard, which turns
  // it into a failure result. On success the temporary pointer takes a reference and Detach passes
  // it to the caller, who has to release it.
  return Guard([&] {
    // With three summaries, 0 to 2 pass and 3 is refused; in an empty collection no index passes.
    if (index < 0 || static_cast<size_t>(index) >= fList.size()) {
      throw vcl::Exception(vcl::Format("List index out of bounds (%d)", {index}));
    }
    *Result = plat::ComPtr<IKORUTransactionSummary>(fList[index]).Detach();
  });
}

HRESULT TKORUTransactionSummaries::get__Emum(plat::IUnknown** Value) {
  if (Value == nullptr) return plat::E_POINTER;
  // A second request made during an enumeration therefore sends the first one back to the start as
  // well.
  fPosition = 0;
  return QueryInterface(plat::IID_IUnknown, reinterpret_cast<void**>(Value));
}

HRESULT TKORUTransactionSummaries::Next(plat::ULONG count, plat::VARIANT* items, plat::ULONG* fetched) {
  // A null array is accepted only when nothing is asked for.
  if (count > 0 && items == nullptr) return plat::E_POINTER;
  plat::ULONG i = 0;
  // Stops at whichever comes first, the number asked for or the end of the list. With three
  // summaries, position 2 and a count of 5, it fills one item, moves the position to 3 and answers
  // S_FALSE with 1 fetched.
  for (; i < count && fPosition < fList.size(); ++i, ++fPosition) {
    items[i].vt = plat::VT_DISPATCH;
    items[i].pdispVal = plat::ComPtr<IKORUTransactionSummary>(fList[fPosition]).Detach();
  }
  // The count fetched is optional; a caller who passes null and gets S_FALSE cannot tell how many
  // items were filled.
  if (fetched != nullptr) *fetched = i;
  return i == count ? plat::S_OK : plat::S_FALSE;
}

HRESULT TKORUTransactionSummaries::Skip(plat::ULONG count) {
  // Compares with what is left instead of adding to the position, so a very large count cannot
  // overflow. The subtraction cannot wrap because the position never exceeds the list size. From
  // position 1 of 3, skipping 2 ends at 3 with S_OK, and skipping 3 ends at 3 with S_FALSE.
  if (fList.size() - fPosition >= count) {
    fPosition += count;
    return plat::S_OK;
  }
  fPosition = fList.size();
  return plat::S_FALSE;
}

HRESULT TKORUTransactionSummaries::Reset() {
  fPosition = 0;
  return plat::S_OK;
}

HRESULT TKORUTransactionSummaries::Clone(plat::IEnumVARIANT** copy) {
  // The query adds a reference, so the caller releases the copy separately although it is the same
  // object.
  return QueryInterface(plat::IID_IEnumVARIANT, reinterpret_cast<void**>(copy));
}

}  // namespace koruclient
