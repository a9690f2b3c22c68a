#include "bookfeedsvc/rBase.h"

#include <exception>

#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/KESTOGwFuncs.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivRegOptions.h"
#include "kivlib/kivUtils.h"
#include "platform/com_bstr.h"
#include "platform/com_client.h"
#include "platform/com_variant.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"

TKestoSoapTimeouts KestoSoapTimeouts;

namespace {

// The text of an answer, whatever kind the client returned it as.
std::string TextOf(const plat::ComVariant& value) {
  if (value.Type() == plat::VT_BSTR) return plat::Utf8FromBstr(value.Get().bstrVal);
  plat::ComVariant text;
  plat::OleCheck(plat::VariantChangeType(text.Out(), &value.Get(), 0, plat::VT_BSTR));
  return plat::Utf8FromBstr(text.Get().bstrVal);
}

}  // namespace

std::string TBaseKestoRequest::CallPartner(const std::string& address) {
  using plat::ComVariant;
  // A new client for every attempt, released when it ends.
  plat::ComPtr<plat::IDispatch> client = plat::CreateOleObject("MSSOAP.SoapClient");
  plat::OleInvoke(client.Get(), "ConnectTimeout", plat::DISPATCH_PROPERTYPUT,
                  {ComVariant(KestoSoapTimeouts.ConnectMs)});
  plat::OleInvoke(client.Get(), "Timeout", plat::DISPATCH_PROPERTYPUT, {ComVariant(KestoSoapTimeouts.TotalMs)});
  plat::OleInvoke(client.Get(), "mssoapinit", plat::DISPATCH_METHOD, {ComVariant(address)});
  return TextOf(plat::OleInvoke(client.Get(), "KESTOService", plat::DISPATCH_METHOD, {ComVariant(Request)}));
}

bool TBaseKestoRequest::Send() {
  Log("Sending request", 1);
  SaveDumpFile(RequestDumpName + " request.xml", MaskPassword(Request), true);
  try {
    const std::string address = RegOptions->GetString("KestoSoapAddress");
    LogFmt("Initializing SOAP client (URL: \"%s\")", {address});
    Response = CallPartner(address);
  } catch (const std::exception& e) {
    LogException(e);
    AlertEmail->AddAlert(
        vcl::Format("ERROR: exception while sending request %s \"%s\"", {vcl::ExceptionClassName(e), e.what()}), "");
    LogFmt("Sending request finished (%s)", {ResultWord(false)}, -1);
    throw;
  }
  LogFmt("Received responce %d bytes", {Response.size()});
  SaveDumpFile(ResponseDumpName + " responce.xml", MaskPassword(Response), true);
  const bool result = !Response.empty();
  LogFmt("Sending request finished (%s)", {ResultWord(result)}, -1);
  return result;
}

bool TBaseKestoRequest::Execute() {
  int32_t attempts = RegOptions->GetInteger("RetryNumber");
  if (attempts <= 0) {
    Log("Setting default RetryNumber value");
    RegOptions->SetInteger("RetryNumber", 1);
    attempts = 1;
  }
  for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
    if (Send()) return ProcessResponse();
    Log("WARNING: Unable to send request");
    if (attempt < attempts)
      LogFmt("WARNING: Retrying %d (%d retries left)", {attempt, attempts - attempt});
    else
      Log("WARNING: No more retries left");
  }
  return false;
}
