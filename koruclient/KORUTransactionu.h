// KORUTransaction: the one class a caller creates. It holds the merchant's
// credentials and the service's address in four properties and offers the
// service's operations; TKORUTransactionCore does their work, this class
// converts between COM and it.
//
// Texts cross as wide text and are kept as UTF-8, so every character
// survives a put and a get. Failures of the input checks and of the
// service call come back inside the result (ErrorCode, ErrorMessage) and
// the call succeeds; an amount that is no number, an address that is no
// http or https URL, or an answer amount that is no number ends the call
// with E_UNEXPECTED, the message in the error information and the result
// null.
//
// Threads: the thread that created the object (apartment model).
#pragma once

#include "koruclient/core/HttpReqResp.h"
#include "koruclient/core/KORUTransactionCore.h"
#include "koruclient/koruclient_TLB.h"
#include "platform/com/com_dispatch.h"
#include "platform/com/com_server.h"

namespace koruclient {

extern const plat::DispInterface kIKORUTransaction;

class TKORUTransaction : public plat::ComObject<plat::DualInterface<IKORUTransaction, kIKORUTransaction>> {
 public:
  // Reads the registry values and sets the process-wide time-outs from
  // them; raises ERegistryException for a value of the wrong type, which
  // fails the creation.
  TKORUTransaction();

  HRESULT GetBinInfo(BSTR PAN, int32_t Mode, IKORUCardInfo** Result) override;
  HRESULT Authorise(BSTR PAN, BSTR ExpiryDate, BSTR StartDate, BSTR IssueNumber, BSTR CSC,
                    BSTR CardHolderName, BSTR Add1, BSTR Add2, BSTR Add3, BSTR Add4, BSTR Add5, BSTR Postcode,
                    BSTR TransactionRef, BSTR Amount, int32_t TransactionType, BSTR TxRefGUID, BSTR Currency,
                    BSTR AuxData, BSTR AuxDataEncodingMethod, int32_t ProcessMode, BSTR TID,
                    BSTR EMVTerminalType, IKORUTransactionResult** Result) override;
  HRESULT AuthoriseToken(BSTR Token, BSTR LastFourDigits, BSTR CSC, BSTR TransactionRef, BSTR Amount,
                         int32_t TransactionType, BSTR TxRefGUID, BSTR Currency, BSTR AuxData,
                         BSTR AuxDataEncodingMethod, int32_t ProcessMode, BSTR TID, BSTR EMVTerminalType,
                         IKORUTransactionResult** Result) override;
  HRESULT Settle(BSTR TxRefGUID, int32_t* Result) override;
  HRESULT PostReversal(BSTR TxRefGUID, IKORUTransactionResult** Result) override;
  HRESULT PostReferral(BSTR TxRefGUID, int32_t AuthStatus, BSTR Authcode, BSTR TransactionDateTime,
                       IKORUTransactionResult** Result) override;
  HRESULT GetTransactions(BSTR StartDate, BSTR EndDate, BSTR SearchString, int32_t Status, int32_t Order,
                          IKORUTransactionSummaries** results) override;
  HRESULT GetTransactionInfo(BSTR TxRefGUID, IKORUTransactionResult** Result) override;
  HRESULT CreateToken(BSTR PAN, BSTR ExpiryDate, BSTR StartDate, BSTR IssueNumber, BSTR CardHolderName,
                      BSTR Add1, BSTR Add2, BSTR Add3, BSTR Add4, BSTR Add5, BSTR Postcode, BSTR CustomerRef,
                      IKORUTokenResponse** Result) override;
  HRESULT DeleteToken(BSTR Token, int32_t* Result) override;

  HRESULT get_ServerAddress(BSTR* Value) override { return GetText(fCore.fServerAddress, Value); }
  HRESULT put_ServerAddress(BSTR Value) override { return PutText(fCore.fServerAddress, Value); }
  HRESULT get_Username(BSTR* Value) override { return GetText(fCore.fUsername, Value); }
  HRESULT put_Username(BSTR Value) override { return PutText(fCore.fUsername, Value); }
  HRESULT get_Password(BSTR* Value) override { return GetText(fCore.fPassword, Value); }
  HRESULT put_Password(BSTR Value) override { return PutText(fCore.fPassword, Value); }
  HRESULT get_PSPID(BSTR* Value) override { return GetText(fCore.fPSPID, Value); }
  HRESULT put_PSPID(BSTR Value) override { return PutText(fCore.fPSPID, Value); }

 protected:
  const char* ErrorSource() const override { return "koruclient.KORUTransaction"; }

 private:
  HRESULT GetText(const std::string& field, BSTR* Value);
  HRESULT PutText(std::string& field, BSTR Value);

  // The core holds a reference to the transport, which is made first.
  THTTPReqResp fTransport;
  TKORUTransactionCore fCore;
};

}  // namespace koruclient
