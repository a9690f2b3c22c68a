// KORUCardInfo: the card information GetBinInfo hands back.
#pragma once

#include "koruclient/RecordObject.h"
#include "koruclient/core/ResultRecords.h"
#include "koruclient/koruclient_TLB.h"

namespace koruclient {

// Declared ahead of the class because it is a template argument there, which takes an object with
// linkage; its definition stands beside the member table in CardInfou.cpp.
extern const plat::DispInterface kIKORUCardInfo;

// Exposes a TCardInfoData record as a COM object. Each accessor only names a field by pointer to
// member and leaves the work to GetField or PutField of the base. The inherited constructors let
// it be made straight from a record, as GetBinInfo does with the core's answer. A new property
// needs the record's field, the accessor pair here, and both rows in the table of CardInfou.cpp.
class TKORUCardInfo : public TRecordObject<TCardInfoData, IKORUCardInfo, kIKORUCardInfo> {
  using R = TCardInfoData;

 public:
  using TRecordObject::TRecordObject;

  HRESULT get_ErrorCode(int32_t* Value) override { return GetField(&R::fErrorCode, Value); }
  // Changes the record inside this object only; a caller's edit does not reach the core that
  // produced it.
  HRESULT put_ErrorCode(int32_t Value) override { return PutField(&R::fErrorCode, Value); }
  // By COM's rules a string handed out belongs to the caller, who frees it with SysFreeString,
  // while one passed to a put method stays the caller's own.
  HRESULT get_ErrorMessage(BSTR* Value) override { return GetField(&R::fErrorMessage, Value); }
  HRESULT put_ErrorMessage(BSTR Value) override { return PutField(&R::fErrorMessage, Value); }
  HRESULT get_CardScheme(BSTR* Value) override { return GetField(&R::fCardScheme, Value); }
  HRESULT put_CardScheme(BSTR Value) override { return PutField(&R::fCardScheme, Value); }
  HRESULT get_CardIssuer(BSTR* Value) override { return GetField(&R::fCardIssuer, Value); }
  HRESULT put_CardIssuer(BSTR Value) override { return PutField(&R::fCardIssuer, Value); }
  HRESULT get_Supports(int32_t* Value) override { return GetField(&R::fSupports, Value); }
  HRESULT put_Supports(int32_t Value) override { return PutField(&R::fSupports, Value); }
  HRESULT get_IssueLength(int32_t* Value) override { return GetField(&R::fIssueLength, Value); }
  HRESULT put_IssueLength(int32_t Value) override { return PutField(&R::fIssueLength, Value); }
  HRESULT get_IssuePosition(int32_t* Value) override { return GetField(&R::fIssuePosition, Value); }
  HRESULT put_IssuePosition(int32_t Value) override { return PutField(&R::fIssuePosition, Value); }
  HRESULT get_ValidFromLength(int32_t* Value) override { return GetField(&R::fValidFromLength, Value); }
  HRESULT put_ValidFromLength(int32_t Value) override { return PutField(&R::fValidFromLength, Value); }
  HRESULT get_ValidFromPosition(int32_t* Value) override { return GetField(&R::fValidFromPosition, Value); }
  HRESULT put_ValidFromPosition(int32_t Value) override { return PutField(&R::fValidFromPosition, Value); }
  HRESULT get_PanLength(int32_t* Value) override { return GetField(&R::fPanLength, Value); }
  HRESULT put_PanLength(int32_t Value) override { return PutField(&R::fPanLength, Value); }
  HRESULT get_HotList(int32_t* Value) override { return GetField(&R::fHotList, Value); }
  HRESULT put_HotList(int32_t Value) override { return PutField(&R::fHotList, Value); }
  // The field named here must be the one that the put method names: most fields are integers, so a
  // mix-up would compile unnoticed.
  HRESULT get_ServiceCodePosition(int32_t* Value) override {
    return GetField(&R::fServiceCodePosition, Value);
  }
  HRESULT put_ServiceCodePosition(int32_t Value) override {
    return PutField(&R::fServiceCodePosition, Value);
  }
  HRESULT get_CountryCode(BSTR* Value) override { return GetField(&R::fCountryCode, Value); }
  HRESULT put_CountryCode(BSTR Value) override { return PutField(&R::fCountryCode, Value); }

 protected:
  // The name, in library.class form, that this class supplies to its base as the source of errors.
  const char* ErrorSource() const override { return "koruclient.KORUCardInfo"; }
};

}  // namespace koruclient
