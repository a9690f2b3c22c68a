/*
 * Carries texts between processes: Send copies bytes into a shared block and posts their count to
 * the receiving window, whose WndProc hands them to OnServerRecv. Both roles open through
 * Activate, and a step that fails there ends in Deactivate, which releases whatever was already
 * made. The property setters go through Reopen, so a setting is not changed under an open link.
 * TextArea needs fMapping to be held, so callers check fActive or fMapping first.
 */
#include "sadata/HWNDConnect.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/last_error.h"
#include "platform/remote_window.h"
#include "platform/shared_memory.h"
#include "vcl/BoundaryGuard.h"

namespace {

// Builds the value byte by byte, so neither the host's byte order nor the alignment of the address
// matters. Bytes 0, 0, 1, 0 give 65536.
uint32_t GetUInt32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

void PutUInt32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

THWNDConnect::THWNDConnect() = default;

// The window's handler captures this object, so the window has to be destroyed before the object
// is.
THWNDConnect::~THWNDConnect() { Deactivate(); }

void THWNDConnect::SetServer(bool value) {
  if (value == fServer) return;
  Reopen([&] { fServer = value; });
}

void THWNDConnect::SetFileMap(const std::string& value) {
  if (value == fFileMap) return;
  Reopen([&] { fFileMap = value; });
}

void THWNDConnect::SetMaxSize(int32_t value) {
  if (!fServer || value == fMaxSize) return;
  Reopen([&] { fMaxSize = value; });
}

void THWNDConnect::SetActive(bool value) {
  if (value == fActive) return;
  if (value) {
    Activate();
  } else {
    Deactivate();
  }
}

void THWNDConnect::Reopen(const std::function<void()>& change) {
  // Must be read before Deactivate, which clears fActive.
  const bool was_active = fActive;
  Deactivate();
  change();
  if (was_active) Activate();
}

void THWNDConnect::Activate() {
  fActive = vcl::CatchAll([&] { return fServer ? ActivateServer() : ActivateClient(); },
                          [](const char*) { return false; });
  // An attempt can fail halfway, for example with the block made but no window, so the parts
  // already held are released here.
  if (!fActive) Deactivate();
}

// Takes the receiving window and the text area's size from the block.
bool THWNDConnect::ActivateClient() {
  fMapping = plat::SharedMemory::Open(fFileMap);
  // The size is checked before the header is read, since a shorter block would be read past its
  // end.
  if (!fMapping || fMapping->size() < kHWNDConnectHeaderSize) return false;
  const auto* header = static_cast<const uint8_t*>(fMapping->data());
  fWnd = GetUInt32(header);
  // Never more than the block holds, whatever its header says.
  const size_t room = std::min<size_t>(fMapping->size() - kHWNDConnectHeaderSize,
                                       std::numeric_limits<int32_t>::max());
  // A header that claims 70000 in a block of 65544 bytes gives 65536, the room after the 8 header
  // bytes.
  fMaxSize = static_cast<int32_t>(std::min<size_t>(GetUInt32(header + 4), room));
  return true;
}

// Makes the block and the window that receives, and names the window in the
// block.
bool THWNDConnect::ActivateServer() {
  // fMaxSize outlives Deactivate, so a client switched to a server keeps the size it last read
  // from a block. The default applies only below 1.
  if (fMaxSize < 1) fMaxSize = kHWNDConnectDefaultMaxSize;
  fMapping = plat::SharedMemory::Create(fFileMap, static_cast<size_t>(fMaxSize) + kHWNDConnectHeaderSize);
  if (!fMapping) return false;
  fOwnWnd = plat::CreateMessageWindow([this](plat::HWND hwnd, uint32_t message, plat::WPARAM wParam,
                                             plat::LPARAM lParam) { return WndProc(hwnd, message, wParam, lParam); });
  if (!fOwnWnd) return false;
  fWndServer = plat::RemoteWindowServer::Create(fOwnWnd);
  if (!fWndServer) return false;
  fWnd = fWndServer->id();
  auto* header = static_cast<uint8_t*>(fMapping->data());
  PutUInt32(header, fWnd);
  PutUInt32(header + 4, static_cast<uint32_t>(fMaxSize));
  return true;
}

// Releases whatever the link holds; senders still waiting on the window are
// told it is gone.
void THWNDConnect::Deactivate() {
  fActive = false;
  // Remote access goes first, then the window it stands for, and the block last, because WndProc
  // reads from it. Parts that were not opened are skipped, so a repeated call has nothing left to
  // release.
  fWndServer.reset();
  if (fOwnWnd) plat::DestroyWindow(fOwnWnd);
  fOwnWnd = nullptr;
  fMapping.reset();
  fWnd = 0;
}

int32_t THWNDConnect::Send(const void* data, int32_t length) {
  if (!fActive || fServer) return -1;
  // With fMaxSize 65536, a length of 70000 becomes 65536 and -5 becomes 0. A count of 0 still
  // sends the message.
  const int32_t count = std::clamp(length, 0, fMaxSize);
  if (data && count > 0) std::memcpy(TextArea(), data, static_cast<size_t>(count));
  const bool delivered = vcl::CatchAll(
      [&] { return plat::SendRemoteMessage(fWnd, WM_HWNDCONNECT, 0, count, kHWNDConnectSendTimeoutMs, nullptr); },
      [](const char*) {
        // Sets a definite error, so the test below cannot mistake an older ERROR_GEN_FAILURE for
        // the outcome of this send.
        plat::SetLastError(plat::ERROR_NOT_ENOUGH_MEMORY);
        return false;
      });
  // A receiver whose handler failed has still taken the text.
  if (!delivered && plat::GetLastError() != plat::ERROR_GEN_FAILURE) {
    Deactivate();
    return -1;
  }
  return count;
}

plat::LRESULT THWNDConnect::WndProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam,
                                    plat::LPARAM lParam) {
  if (message != WM_HWNDCONNECT) return plat::DefWindowProc(hwnd, message, wParam, lParam);
  if (OnServerRecv && fMapping) {
    // A sender's count never reaches past the text area.
    const auto count = static_cast<int32_t>(std::clamp<plat::LPARAM>(lParam, 0, fMaxSize));
    // The handler gets a pointer into the block itself. The next text overwrites it, so bytes
    // needed later must be copied before the handler returns.
    OnServerRecv(this, TextArea(), count);
  }
  return 0;
}

uint8_t* THWNDConnect::TextArea() const {
  return static_cast<uint8_t*>(fMapping->data()) + kHWNDConnectHeaderSize;
}
