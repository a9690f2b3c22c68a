// One request of the HTTP client as a libcurl easy handle: the options
// that make the client's wire and safety contract, the body handed out
// once, and the answer collected with the times of its progress for the
// client's own time-outs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/HttpClient.h"
#include "net/internal/CurlHandles.h"
#include "platform/clock.h"

namespace net {

class HttpTransfer {
 public:
  // Checks the request and sets every option. Throws EHttpError
  // (kBadRequest) for a request the client refuses to send; `where` ends
  // its text.
  HttpTransfer(const HttpRequest& request, const HttpClient::Settings& settings,
               plat::Clock& clock, const std::string& where);
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  CURL* handle() const { return easy_.get(); }

  // Called by the client after each step of libcurl: notes the moment the
  // connection (with TLS) is ready.
  void NoteProgress();
  bool Connected() const { return connected_ms_ != 0; }
  // The whole body has been handed to the connection.
  bool BodyHandedOver() const;
  // Clock times of the last body bytes handed over and of the last answer
  // byte (or of the connection, when nothing has moved yet).
  uint64_t LastSendMs() const { return last_send_ms_; }
  uint64_t LastReceiveMs() const;

  // The error of a transfer libcurl ended with `code`, or the kind the
  // client's callbacks caused.
  EHttpError Failure(CURLcode code, const std::string& where);
  // An error the client itself ends the transfer with. Both carry the
  // status of an answer that had begun, and take the bytes of its body
  // that had arrived.
  EHttpError Error(HttpErrorKind kind, const std::string& text, const std::string& where);
  // The complete answer of a transfer that ended with CURLE_OK.
  HttpResponse TakeResponse();

 private:
  static size_t ReadBody(char* into, size_t size, size_t count, void* self);
  static size_t WriteBody(const char* data, size_t size, size_t count, void* self);
  static size_t WriteHeader(const char* data, size_t size, size_t count, void* self);
  static CURLcode AddExtraCa(CURL* easy, void* ssl_ctx, void* self);
  static int Trace(CURL* easy, curl_infotype type, char* data, size_t size, void* self);
  // Makes room for the body that a Content-Length header announces.
  void ReserveBody(const HttpHeader& header);
  void SetHeaders(const HttpRequest& request, const std::string& where);
  void SetOptions(const HttpRequest& request, const HttpClient::Settings& settings);

  plat::Clock& clock_;
  CurlEasy easy_;
  CurlList header_list_;
  // The request's body and the texts after it, alive for the transfer;
  // none for a GET.
  std::vector<std::string_view> body_pieces_;
  size_t body_size_ = 0;     // of all pieces
  size_t body_piece_ = 0;    // the piece being handed over
  size_t piece_offset_ = 0;  // handed over of that piece
  size_t body_offset_ = 0;   // handed over in all
  size_t max_response_bytes_;
  bool too_large_ = false;
  long connect_timeout_ms_;
  long low_speed_bytes_;
  long low_speed_seconds_;
  std::string extra_ca_file_;
  std::function<void(std::string_view)> trace_;
  bool extra_ca_failed_ = false;
  HttpResponse response_;
  uint64_t connected_ms_ = 0;
  uint64_t last_send_ms_ = 0;
  uint64_t last_receive_ms_ = 0;
  char error_text_[CURL_ERROR_SIZE] = {};
};

}  // namespace net
