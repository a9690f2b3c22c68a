// The bridge's events, handed to the owner's slots on the thread of the
// bridge call that caused them.
#include <cstring>

#include "sadata/SaDbBase.h"

namespace {

constexpr int32_t kEventStartRequest = 0;
constexpr int32_t kEventWait = 1;
constexpr int32_t kEventFinishRequest = 2;
constexpr int32_t kEventMessage = 7;
constexpr int32_t kEventConnDropped = 8;
constexpr int32_t kEventDebugMessage = 9;

}  // namespace

void TSaDbBase::HandleBridgeEvent(int32_t event, void* data) {
  switch (event) {
    case kEventStartRequest:
      if (Events.StartRequest) Events.StartRequest();
      break;
    case kEventWait:
      if (Events.Wait && Events.Wait(1)) CancelRequest();
      break;
    case kEventFinishRequest:
      if (Events.FinishRequest) Events.FinishRequest();
      break;
    case kEventMessage:
      if (Events.Message && data != nullptr) {
        const auto* message = static_cast<const sa_message*>(data);
        const std::string text =
            message->text != nullptr ? std::string(message->text, message->length) : std::string();
        Events.Message(static_cast<TSaMsgType>(message->type), message->code, text);
      }
      break;
    case kEventConnDropped:
      if (Events.ConnDropped) Events.ConnDropped();
      break;
    case kEventDebugMessage:
      if (Events.DebugMessage) {
        Events.DebugMessage(data != nullptr ? static_cast<const char*>(data) : "");
      }
      break;
    default:
      break;
  }
}

void TSaDbBase::NoteEventFailure(std::exception_ptr failure) noexcept {
  if (!fEventFailure) fEventFailure = failure;
}

int32_t BridgeCallback(intptr_t user, int32_t event, void* data) {
  auto* core = reinterpret_cast<TSaDbBase*>(user);
  if (core == nullptr) return 0;
  // Nothing is thrown back into the bridge: a handler's failure is raised
  // when the bridge call returns (TSaDbBase::CheckResult).
  try {
    core->HandleBridgeEvent(event, data);
  } catch (...) {
    core->NoteEventFailure(std::current_exception());
  }
  return 0;
}
