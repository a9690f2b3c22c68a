// "web": the post of the output sections and the site's answer.
#include <exception>

#include "kivlib/kivLogs.h"
#include "websyncsvc/SyncClient.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/SynkTaskClasses.h"

TStRequest::TStRequest(TSyncProcBase& process, const TSyncTaskConfig& config)
    : TSyncTaskBase(process, config) {
  for (const auto& [name, value] : config.Params) fParams.SetValue(name, value);
}

bool TStRequest::Execute() {
  TSyncClient& client = fProcess.CreateClient([this](TSyncClient& done) { OnResponse(done); });
  for (int i = 0; i < fParams.Count(); ++i)
    client.AddField(fParams.Name(i), fParams.GetValue(fParams.Name(i)));
  client.AddFile("sections", "data.txt", &fProcess.fOutData);
  Log("Sending data");
  fProcess.Host().ReportProgress(TProgressSender::Request);
  client.Post();
  return true;
}

void TStRequest::OnResponse(TSyncClient& client) {
  Log("Response received");
  std::exception_ptr error;
  try {
    fProcess.fInLines.Clear();  // an error leaves no earlier answer to read
    client.CheckError();
    // The client is released next: its answer lines move rather than copy,
    // and its answer body goes with it.
    fProcess.fInLines = std::move(client.fAnswerLines);
  } catch (...) {
    error = std::current_exception();
  }
  try {
    fProcess.ReleaseClient();  // before the reports: it keeps the body sent
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      fProcess.HandleTaskException(e);
    }
  }
  SetDone(!error);
}
