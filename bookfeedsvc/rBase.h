// The base of every exchange with the partner's booking service: one
// request text sent through the SOAP client (created by its ProgID
// "MSSOAP.SoapClient" and initialised from the service description at the
// option KestoSoapAddress), retried while the answer comes back empty,
// with a dump of every request and answer, and a non-empty answer handed
// to the subclass's ProcessResponse.
//
// The SOAP call runs on the calling thread, which has initialised COM; a
// request is never sent twice by the client itself, and every wait is
// bounded by KestoSoapTimeouts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <pugixml.hpp>

#include "platform/com/com_interfaces.h"
#include "vcl/Mutex.h"
#include "vcl/ThreadAnnotations.h"

class TAvailJobsRequest;
class TdmBase;

// Bounds of every SOAP client the requests create, in milliseconds:
// connecting, and the whole of mssoapinit and of each call. Set by the
// program before the first request.
struct TKestoSoapTimeouts {
  int32_t ConnectMs = 30000;
  int32_t TotalMs = 300000;
};
extern TKestoSoapTimeouts KestoSoapTimeouts;

// The partner calls of one engine, so that a stop need not wait for the
// call in flight. Abort may come from any thread; the rest is the
// requests' own business.
class TPartnerCalls {
 public:
  // Ends the call in flight, if any (it fails with the SOAP client's
  // error), and makes every later call fail at once. Never raises.
  void Abort() EXCLUDES(fLock);
  bool Aborted() const EXCLUDES(fLock);

  // Marks `client` as the call in flight until Leave. After Abort it raises
  // instead: "The service is stopping: the partner is not called".
  void Enter(plat::IDispatch* client) EXCLUDES(fLock);
  void Leave() EXCLUDES(fLock);

 private:
  mutable vcl::Mutex fLock;
  plat::IDispatch* fClient GUARDED_BY(fLock) = nullptr;  // held by the caller between Enter and Leave
  bool fAborted GUARDED_BY(fLock) = false;
};

class TBaseKestoRequest {
 public:
  // `owner`: the available-jobs request that creates a confirmation; null
  // for the others.
  explicit TBaseKestoRequest(TAvailJobsRequest* owner = nullptr) : Owner(owner) {}
  virtual ~TBaseKestoRequest() = default;
  TBaseKestoRequest(const TBaseKestoRequest&) = delete;
  TBaseKestoRequest& operator=(const TBaseKestoRequest&) = delete;

  // One attempt: dumps Request (password masked) as "<RequestDumpName>
  // request.xml", calls the partner's operation KESTOService with it, keeps
  // the answer in Response and dumps it as "<ResponseDumpName>
  // responce.xml". True when the answer is not empty. A failure of the SOAP
  // client (it cannot be made, the description cannot be read or lacks the
  // operation, the service cannot be reached, answers with a fault or not
  // in time) is logged, added as an alert, and raised again.
  virtual bool Send();
  // Checks and uses Response.
  virtual bool ProcessResponse() = 0;
  // Send until an answer comes, at most RetryNumber times (a value of 0 or
  // less is stored back as 1); then ProcessResponse. False when every
  // attempt came back empty. Subclasses fill Request first and call this.
  virtual bool Execute();

  std::string Response;          // the answer of the last attempt
  std::string Request;           // the request text to send
  std::string ResponseDumpName;  // "B", "D" or "F"
  std::string RequestDumpName;   // "A", "C" or "E"
  TAvailJobsRequest* Owner;
  TdmBase* Dm = nullptr;         // set by whoever creates the request
  TPartnerCalls* Calls = nullptr;  // the engine's, when a stop may abort the call

 protected:
  // Logs "ERROR: <error>" and adds the alert "Kesto gateway error": the
  // error, one empty line and the whole Response.
  void ReportGatewayError(const std::string& error);
  // Response as an XML document; false, the parser's error logged, when it
  // is none.
  bool LoadResponse(pugi::xml_document& document);
  // The shape of a ProcessResponse that checks an answer: logs `step`
  // (indent +1); `check` gives the answer's first fault ("" for none); a
  // fault is reported (ReportGatewayError, then `report`); logs "<step>
  // finished (<outcome>)" (indent -1), also when raising. True without a
  // fault.
  bool CheckResponse(const std::string& step, const std::function<std::string()>& check,
                     const std::function<void()>& report = nullptr);

 private:
  // The answer of the partner at the description `address` to Request.
  std::string CallPartner(const std::string& address);
};
