// TSyncClient: one HTTP POST of a multipart form (the task's fields, then
// the file parts) to the web site's "sync.php", and the answer.
//
// The request runs on a worker thread of its own; its completion comes
// back to the thread that created the client (the engine thread) as a
// message to the client's window, where RequestDone checks it and calls
// OnDone. So the client, its fields and OnDone are touched by that thread
// only, between the messages of its loop; the owner must run that loop.
//
// Outcome (fErrorText, raised by CheckError as ESyncClientError):
//   ""  status 200 and the whole answer arrived; fStatusCode holds 200
//   the time-out's text  a time-out ended the request ("No connection
//       within the connect time-out of N ms (POST ...)", "Transfer
//       stalled: less than 1 byte/s for N s (POST ...)")
//   "Invalid HTTP status code %d, expected 200"  any other status, also 0
//       when no status line came (no connection, ...)
//   the transfer error's text  status 200 but the answer broke off
//   "Aborted by user"  Abort() before any status line arrived
//   the exception's message  the body could not be prepared or the request
//       not started (OnDone still comes, through the loop)
// After a failure fAnswer and fAnswerLines hold what had arrived of the
// answer, for the log line and the dump only: the caller never applies it.
//
// Dumps (DebugDumper, when there is one): "_upl" the body sent, "_dnl" the
// answer, both with formatted copies. Form values whose names contain
// pass, pwd, key, secret or token (any case) are masked in the dumps and
// in RequestBody, never on the wire.
//
// Time-outs: the options web_connect_timeout (default 30 s) and
// web_stall_timeout (a transfer slower than 1 byte/s for so long, default
// 300 s), read at each Post. Answers above 64 MiB fail. Server
// certificates are always verified.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kivlib/kivUploadUtils.h"
#include "net/HttpClient.h"
#include "platform/message_window.h"
#include "vcl/Exception.h"
#include "vcl/StringList.h"
#include "websyncsvc/SentBody.h"

VCL_DECLARE_EXCEPTION(ESyncClientError, vcl::Exception);

class TSyncClient {
 public:
  static constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; ICS)";

  // On the engine thread, whose loop will deliver the completion.
  TSyncClient();
  // Aborts a running request and waits for its worker; no OnDone follows.
  ~TSyncClient();
  TSyncClient(const TSyncClient&) = delete;
  TSyncClient& operator=(const TSyncClient&) = delete;

  void AddField(const std::string& name, const std::string& value);
  // Sends `content`, or without one the named file. The content is read
  // where it stands, also by the request's worker, and the body kept
  // refers to it: the caller keeps it alive, and unchanged but for
  // appends, until the request is done and the kept body is taken or
  // dropped.
  void AddFile(const std::string& part_name, const std::string& file_name, const std::string* content);

  // Builds the body and starts the POST to the option "website" followed
  // directly by "sync.php".
  void Post();
  // Ends the running request; its completion still comes through the loop.
  void Abort();
  // Raises ESyncClientError with fErrorText when it is not empty.
  void CheckError() const;

  // PEM certificates trusted besides the system's (tests, private sites).
  void SetExtraCaFile(const std::string& path) { fHttp.SetExtraCaFile(path); }

  // Read by the owner after OnDone; written by the engine thread only.
  int fStatusCode = 0;
  std::string fErrorText;
  std::string fAnswer;
  vcl::TStringList fAnswerLines;
  std::function<void(TSyncClient&)> OnDone;

  // The body of the last Post, secrets masked ("" when none could be made).
  std::string RequestBody() const { return fSentBody.Text(); }
  // Hands the body of the last Post over to the owner, for its reports.
  TSentBody TakeSentBody() { return std::move(fSentBody); }

 private:
  // What the worker hands back.
  struct TOutcome {
    net::HttpResponse Response;
    std::optional<net::EHttpError> Error;
    // The request the worker sends: its body is fSentBody's pieces.
    net::HttpRequest Request;
  };
  bool PrepareRequest(net::HttpRequest& request);
  void FailAtOnce(const std::string& reason);
  void RequestDone();
  // On the worker thread, for each progress line of the transfer.
  static void TraceHook(std::string_view line);
  // The form values to hide; none for most requests.
  std::vector<std::string> Secrets() const;
  // Dumps `text` with the secrets hidden, copying it only when it has to.
  void DumpMasked(const std::string& text, const std::string& kind) const;

  net::HttpClient fHttp;
  TUploadFileList fFileParts;
  vcl::TStringList fFormFields;
  plat::HWND fWindow = nullptr;
  std::thread fWorker;
  std::unique_ptr<TOutcome> fOutcome;  // written by the worker before it posts
  TSentBody fSentBody;
};
