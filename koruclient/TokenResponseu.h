// KORUTokenResponse: the token CreateToken hands back.
#pragma once

#include "koruclient/RecordObject.h"
#include "koruclient/core/ResultRecords.h"
#include "koruclient/koruclient_TLB.h"

namespace koruclient {

// Declared before the class because the base takes it as a template argument.
extern const plat::DispInterface kIKORUTokenResponse;

// The inherited constructors make it either with a default record or around a filled one that is
// moved in. The accessors only name a field; its type picks the GetField or PutField overload, so
// the number is copied and the texts are converted between UTF-8 and BSTR.
class TKORUTokenResponse
    : public TRecordObject<TTokenResponseData, IKORUTokenResponse, kIKORUTokenResponse> {
  using R = TTokenResponseData;

 public:
  using TRecordObject::TRecordObject;

  HRESULT get_ErrorCode(int32_t* Value) override { return GetField(&R::fErrorCode, Value); }
  HRESULT put_ErrorCode(int32_t Value) override { return PutField(&R::fErrorCode, Value); }
  HRESULT get_ErrorMessage(BSTR* Value) override { return GetField(&R::fErrorMessage, Value); }
  HRESULT put_ErrorMessage(BSTR Value) override { return PutField(&R::fErrorMessage, Value); }
  HRESULT get_Token(BSTR* Value) override { return GetField(&R::fToken, Value); }
  HRESULT put_Token(BSTR Value) override { return PutField(&R::fToken, Value); }

 protected:
  const char* ErrorSource() const override { return "koruclient.KORUTokenResponse"; }
};

}  // namespace koruclient
