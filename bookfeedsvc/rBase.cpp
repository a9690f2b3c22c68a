/*
 * Sends one request text to the partner and passes a non-empty answer on to the subclass. Execute
 * loops over Send; Send wraps CallPartner in logging, dumps and alerts; the subclass's
 * ProcessResponse then comes back here for CheckResponse, LoadResponse and ReportGatewayError.
 * Request has to be filled before Execute runs. The client in flight and the abort flag are shared
 * between threads and guarded by the lock of TPartnerCalls.
 */
#include "bookfeedsvc/rBase.h"

#include <exception>

#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/KESTOGwFuncs.h"
#include "bookfeedsvc/KestoXml.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivRegOptions.h"
#include "kivlib/kivUtils.h"
#include "platform/com/com_bstr.h"
#include "platform/com/com_client.h"
#include "platform/com/com_variant.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"

TKestoSoapTimeouts KestoSoapTimeouts;

namespace {

// The text of an answer, whatever kind the client returned it as.
std::string TextOf(const plat::ComVariant& value) {
  if (value.Type() == plat::VT_BSTR) return plat::Utf8FromBstr(value.Get().bstrVal);
  plat::ComVariant text;
  // The conversion goes into a second variant, so `value` stays as it was. A type without a text
  // form makes OleCheck raise, which Send handles like a failed call.
  plat::OleCheck(plat::VariantChangeType(text.Out(), &value.Get(), 0, plat::VT_BSTR));
  return plat::Utf8FromBstr(text.Get().bstrVal);
}

}  // namespace

void TPartnerCalls::Abort() {
  vcl::MutexLock lock(fLock);
  // Set under the same lock that Enter takes: a call that has not entered yet is refused there,
  // and one that has is found in fClient below.
  fAborted = true;
  if (fClient == nullptr) return;
  try {
    // Invoked with the lock held, so Leave has to wait and the client cannot be released in the
    // middle of this call.
    plat::OleInvoke(fClient, "Abort", plat::DISPATCH_METHOD);
  } catch (const std::exception& e) {
    // The call then ends by its own time-out.
    LogException(e);
  }
}

bool TPartnerCalls::Aborted() const {
  vcl::MutexLock lock(fLock);
  return fAborted;
}

void TPartnerCalls::Enter(plat::IDispatch* client) {
  vcl::MutexLock lock(fLock);
  if (fAborted) throw vcl::Exception("The service is stopping: the partner is not called");
  fClient = client;
}

void TPartnerCalls::Leave() {
  vcl::MutexLock lock(fLock);
  fClient = nullptr;
}

std::string TBaseKestoRequest::CallPartner(const std::string& address) {
  using plat::ComVariant;
  // A new client for every attempt, released when it ends.
  plat::ComPtr<plat::IDispatch> client = plat::CreateOleObject("MSSOAP.SoapClient");
  // Declared after `client` and so destroyed before it: Leave withdraws the pointer while the
  // client still exists. When Enter raises, the destructor does not run, which is right because
  // nothing was entered.
  struct InFlight {
    TPartnerCalls* fCalls;
    InFlight(TPartnerCalls* calls, plat::IDispatch* client) : fCalls(calls) {
      if (fCalls != nullptr) fCalls->Enter(client);
    }
    ~InFlight() {
      if (fCalls != nullptr) fCalls->Leave();
    }
  } in_flight(Calls, client.Get());
  // Both time-outs go in before mssoapinit, because that call already goes out to the address and
  // has to be bounded too.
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
    // Written before the exception leaves, so the indent opened at the top of Send is closed on
    // this path as well.
    LogFmt("Sending request finished (%s)", {ResultWord(false)}, -1);
    throw;
  }
  LogFmt("Received responce %d bytes", {Response.size()});
  SaveDumpFile(ResponseDumpName + " responce.xml", MaskPassword(Response), true);
  const bool result = !Response.empty();
  LogFmt("Sending request finished (%s)", {ResultWord(result)}, -1);
  return result;
}

void TBaseKestoRequest::ReportGatewayError(const std::string& error) {
  LogFmt("ERROR: %s", {OutsideData(error)});
  // Leaves exactly one empty line before the answer: an error already ending in a line break gets
  // one more, any other gets two. The size test keeps the subtraction from wrapping on texts
  // shorter than two characters.
  const bool ends_line = error.size() >= 2 && error.compare(error.size() - 2, 2, "\r\n") == 0;
  AlertEmail->AddAlert(error + (ends_line ? "\r\n" : "\r\n\r\n") + Response, "Kesto gateway error");
}

bool TBaseKestoRequest::LoadResponse(pugi::xml_document& document) {
  try {
    LoadKestoXml(document, Response);
    return true;
  } catch (const std::exception& e) {
    LogException(e);
    return false;
  }
}

bool TBaseKestoRequest::CheckResponse(const std::string& step, const std::function<std::string()>& check,
                                      const std::function<void()>& report) {
  Log(step, 1);
  bool result = false;
  try {
    const std::string error = check();
    result = error.empty();
    if (!result) {
      ReportGatewayError(error);
      if (report) report();
    }
  } catch (...) {
    // Caught only to close the step's indent in the log; the exception itself goes on to the
    // caller.
    LogFmt("%s finished (%s)", {step, ResultWord(false)}, -1);
    throw;
  }
  LogFmt("%s finished (%s)", {step, ResultWord(result)}, -1);
  return result;
}

// RetryNumber counts all attempts, not the extra ones: with 3, an empty first answer logs
// "Retrying 1 (2 retries left)" and the third is the last. Only an empty answer is retried; an
// exception from Send leaves the loop at once, and a false from ProcessResponse is returned
// without sending again.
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
