#include "websyncsvc/SyncClient.h"

#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/DebugDump.h"
#include "lib/GwOpt.h"
#include "net/SecretMask.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

// The completion, posted by the worker to the client's window.
constexpr uint32_t kRequestDone = plat::WM_USER + 1;

bool IsSecretName(std::string_view form_name) {
  const std::string name = vcl::LowerCase(form_name);
  for (const char* part : {"pass", "pwd", "key", "secret", "token"})
    if (name.find(part) != std::string::npos) return true;
  return false;
}

void Dump(const std::string& text, const std::string& kind) {
  if (DebugDumper != nullptr) DebugDumper->StoreText(text, kind, true);
}

}  // namespace

TSyncClient::TSyncClient() {
  fWindow = plat::CreateMessageWindow([this](plat::HWND, uint32_t message, plat::WPARAM, plat::LPARAM) {
    if (message == kRequestDone) RequestDone();
    return plat::LRESULT{0};
  });
}

TSyncClient::~TSyncClient() {
  if (fWorker.joinable()) {
    fHttp.Abort();
    fWorker.join();
  }
  plat::DestroyWindow(fWindow);  // drops a completion not yet delivered
}

void TSyncClient::AddField(const std::string& name, const std::string& value) {
  fFormFields.Add(vcl::Format("%s=%s", {name, value}));
}

void TSyncClient::AddFile(const std::string& part_name, const std::string& file_name,
                          const std::string* content) {
  fFileParts.push_back({vcl::Format("%s=%s", {part_name, file_name}), content});
}

std::vector<std::string> TSyncClient::Secrets() const {
  std::vector<std::string> secrets;
  for (int i = 0; i < fFormFields.Count(); ++i)
    if (IsSecretName(fFormFields.Name(i))) secrets.push_back(fFormFields.ValueFromIndex(i));
  return secrets;
}

// Bodies run to tens of megabytes: without secrets the text is dumped as
// it stands.
void TSyncClient::DumpMasked(const std::string& text, const std::string& kind) const {
  const std::vector<std::string> secrets = Secrets();
  if (secrets.empty())
    Dump(text, kind);
  else
    Dump(net::MaskSecrets(text, secrets), kind);
}

bool TSyncClient::PrepareRequest(net::HttpRequest& request) {
  fAnswer.clear();
  fAnswerLines.Clear();
  fSentBody = TSentBody();
  try {
    std::string content_type;
    // The output sections (tens of megabytes) go out from where they
    // stand: a copy into fresh memory would cost more than sending them.
    TMultipartBody body = MultipartBody(fFileParts, fFormFields, content_type);
    if (GwOptions == nullptr) throw vcl::Exception("No options loaded");
    request.method = net::HttpMethod::kPost;
    request.url = GwOptions->Website + "sync.php";
    fHttp.SetConnectTimeout(std::chrono::seconds(GwOptions->WebConnectTimeout));
    fHttp.SetLowSpeedLimit(1, std::chrono::seconds(GwOptions->WebStallTimeout));
    request.headers = {{"Content-Type", content_type}};
    fSentBody = TSentBody{std::move(body), Secrets()};
    request.body_after = fSentBody.Body.Views();
  } catch (const std::exception& e) {
    Log("Failed to prepare send stream", 0, 1);
    fErrorText = e.what();
    return false;
  }
  return true;
}

void TSyncClient::FailAtOnce(const std::string& reason) {
  fErrorText = reason;
  fOutcome.reset();
  // OnDone comes from the loop, as for any completion, never inside Post.
  plat::PostMessage(fWindow, kRequestDone, 0, 0);
}

void TSyncClient::Post() {
  if (fWorker.joinable()) {  // one client serves one request
    Log("Client error - a request is already running (0)", 0, 1);
    return;
  }
  net::HttpRequest request;
  fErrorText.clear();
  if (!PrepareRequest(request)) {
    FailAtOnce(fErrorText);
    return;
  }
  fHttp.SetUserAgent(kUserAgent);
  fHttp.SetTraceHandler(&TSyncClient::TraceHook);
  LogFmt("Post %d bytes to URL - %s", {static_cast<int64_t>(fSentBody.Body.Size()), request.url});
  if (DebugDumper != nullptr) Dump(fSentBody.Text(), "_upl");
  fOutcome = std::make_unique<TOutcome>();
  fOutcome->Request = std::move(request);
  try {
    fWorker = std::thread([this] {
      try {
        fOutcome->Response = fHttp.Send(fOutcome->Request);
      } catch (const net::EHttpError& e) {
        fOutcome->Error = e;
      } catch (const std::exception& e) {
        fOutcome->Error = net::EHttpError(net::HttpErrorKind::kTransfer, e.what());
      }
      plat::PostMessage(fWindow, kRequestDone, 0, 0);
    });
  } catch (const std::exception& e) {
    LogFmt("Client error - %s (%d)", {std::string(e.what()), 0}, 0, 1);
    FailAtOnce(e.what());
  }
}

// The transfer's own progress lines (connecting, connected, closed) show
// in the log only as their number; their texts are not kept.
void TSyncClient::TraceHook(std::string_view) { Log("trace"); }

void TSyncClient::Abort() {
  fErrorText = "Aborted by user";
  fHttp.Abort();
}

void TSyncClient::CheckError() const {
  if (!fErrorText.empty()) throw ESyncClientError(fErrorText);
}

void TSyncClient::RequestDone() {
  if (fWorker.joinable()) fWorker.join();
  if (fOutcome) {
    TOutcome& outcome = *fOutcome;
    const int status = outcome.Error ? outcome.Error->StatusCode() : outcome.Response.status;
    const std::string reason = outcome.Error ? std::string(outcome.Error->what()) : outcome.Response.reason;
    LogFmt("Request done - %s (%d)", {OutsideData(reason), status});
    const bool aborted = outcome.Error && outcome.Error->Kind() == net::HttpErrorKind::kAborted;
    if (outcome.Error && outcome.Error->Kind() == net::HttpErrorKind::kTimeout) {
      // Names the time-out, which a status of 0 would not.
      fErrorText = outcome.Error->what();
      LogFmt("http error (%s)", {fErrorText}, 0, 1);
    } else if (status != 200 && !(aborted && status == 0 && !fErrorText.empty())) {
      // An abort before any status line keeps "Aborted by user".
      fErrorText = vcl::Format("Invalid HTTP status code %d, expected 200", {status});
      LogFmt("http error (%s)", {fErrorText}, 0, 1);
    } else if (outcome.Error && fErrorText.empty()) {
      // 200, but the answer broke off: nothing half is taken as the answer.
      fErrorText = outcome.Error->what();
      LogFmt("http error (%s)", {OutsideData(fErrorText)}, 0, 1);
    }
    if (fErrorText.empty()) fStatusCode = status;
    // What arrived of a broken answer is kept for the log line and the dump.
    if (outcome.Error)
      fAnswer = outcome.Error->PartialBody();
    else
      fAnswer = std::move(outcome.Response.body);
    fOutcome.reset();
    DumpMasked(fAnswer, "_dnl");
    if (!fAnswer.empty()) {
      try {
        fAnswerLines.SetText(fAnswer);
      } catch (const std::exception& e) {
        LogException(e, 0, 1);
        fAnswerLines.Clear();
      }
    }
    LogFmt("Received %d bytes (%d lines)", {static_cast<int64_t>(fAnswer.size()), fAnswerLines.Count()});
  }
  if (OnDone) OnDone(*this);
}
