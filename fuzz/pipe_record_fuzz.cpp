// Control pipe records: whatever a client sends, the server's answer is a
// well-formed reply record; whatever a server sends, the client's strict
// reading never reads past what came and accepts only what it can vouch for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kivlib/kivPipes.h"

namespace {

TPipeServer& Server() {
  // Never started: only its request handling is used.
  static TPipeServer* server = [] {
    auto* s = new TPipeServer("", false, "fuzz");
    s->SetOnRequest([](const std::string& request, std::string& reply) { reply = request + request; });
    return s;
  }();
  return *server;
}

void CheckRequest(const uint8_t* data, uint32_t size) {
  const TPipeRecord request = TPipeRecord::Decode(data, size);
  const size_t room = size < kPipeHeadSize ? 0 : size - kPipeHeadSize;
  if (request.Text.size() > room || request.Text.size() > kPipeTextSize) std::abort();
  if (request.Text.find('\0') != std::string::npos) std::abort();

  const std::string answer = Server().Answer(data, size);
  TPipeRecord reply;
  std::string fault;
  if (!TPipeRecord::DecodeReply(reinterpret_cast<const uint8_t*>(answer.data()),
                                static_cast<uint32_t>(answer.size()), &reply, &fault))
    std::abort();
}

void CheckReply(const uint8_t* data, uint32_t size) {
  TPipeRecord reply;
  std::string fault;
  if (!TPipeRecord::DecodeReply(data, size, &reply, &fault)) {
    if (fault.empty()) std::abort();
    return;
  }
  uint32_t len = 0;
  std::memcpy(&len, data + 8, 4);  // little-endian machine
  if (size != kPipeHeadSize + len || len > kPipeTextSize || reply.Text.size() > len) std::abort();
  // What was read goes out again as a well-formed record.
  const std::string again = reply.Encode();
  if (!TPipeRecord::DecodeReply(reinterpret_cast<const uint8_t*>(again.data()),
                                static_cast<uint32_t>(again.size()), &reply, &fault))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The server reads at most one record; a client's buffer is as large.
  const uint32_t n = static_cast<uint32_t>(size < kPipeRecordSize ? size : kPipeRecordSize);
  CheckRequest(data, n);
  CheckReply(data, n);
  return 0;
}
