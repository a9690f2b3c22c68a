// THWNDConnect: hands texts to another process through a named shared block
// and a window message. A server makes the block and a hidden window that
// receives the texts; a client writes each text into the block and sends the
// message, waiting until the server has taken it. Every connection owns a
// client of the SQL monitor's block and reports its statements through it.
//
// The block, the whole of the shared memory named FileMap, little-endian:
//   offset 0  uint32  the receiving window (its id, platform/remote_window.h)
//   offset 4  uint32  MaxSize, the size of the text area
//   offset 8          the text area, MaxSize bytes
// A text arrives as message WM_HWNDCONNECT (1025) with wParam 0 and lParam
// the number of bytes written at offset 8.
//
// The link never raises: a missing or untrusted block, a failed step or a
// receiver that has gone only leave the component inactive. A client opens
// only a block owned by its own user or root that nobody else may write
// (platform/shared_memory.h), takes MaxSize no larger than the block holds,
// and waits at most kHWNDConnectSendTimeoutMs for the receiver.
//
// A component belongs to the thread that uses it; a server's window belongs
// to the thread that activated it and receives through that thread's
// message loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/message_window.h"

namespace plat {
class RemoteWindowServer;
class SharedMemory;
}  // namespace plat

class THWNDConnect;

// Called in a server for each text received: its bytes in the block and
// their number.
using THWNDConnectOnRecv = std::function<void(THWNDConnect* oSender, const void* pData, int32_t iLen)>;

// The message a text arrives as: the first user message plus 1.
constexpr uint32_t WM_HWNDCONNECT = plat::WM_USER + 1;

// The block's header before the text area.
constexpr uint32_t kHWNDConnectHeaderSize = 8;

// MaxSize of a server that was given none (or one below 1): room for any
// statement the components report, at a cost of 64 KiB of shared memory.
constexpr int32_t kHWNDConnectDefaultMaxSize = 65536;

// How long Send waits for the receiver to take a text, on the message clock
// (platform/message_window.h); a receiver slower than that counts as gone,
// since a text it took late could already be overwritten by the next.
constexpr uint32_t kHWNDConnectSendTimeoutMs = 5000;

class THWNDConnect {
 public:
  THWNDConnect();
  // Deactivates.
  ~THWNDConnect();
  THWNDConnect(const THWNDConnect&) = delete;
  THWNDConnect& operator=(const THWNDConnect&) = delete;

  // False (default): a client that writes into an existing block; True: a
  // server that makes the block and receives.
  bool Server() const { return fServer; }
  void SetServer(bool value);

  // The name of the block; default "HWNDConnect".
  const std::string& FileMap() const { return fFileMap; }
  void SetFileMap(const std::string& value);

  // The size of the text area. Only a server's may be set; a client takes
  // it from the block when it activates.
  int32_t MaxSize() const { return fMaxSize; }
  void SetMaxSize(int32_t value);

  // Setting True opens the link (a failure leaves it False); setting False
  // closes it. Changing Server, FileMap or MaxSize of an active component
  // closes the link, changes the value and opens it again.
  bool Active() const { return fActive; }
  void SetActive(bool value);

  // Called in a server for each text received, on the window's thread.
  THWNDConnectOnRecv OnServerRecv;

  // Clients only: writes `length` bytes of `data` (cut to MaxSize, none
  // when negative or `data` is null) into the block and sends them to the
  // receiver. Returns the number of bytes sent; -1 for an inactive
  // component or a server, and when the receiver has gone or did not take
  // the text in time, which also deactivates the component.
  int32_t Send(const void* data, int32_t length);

 private:
  void Activate();
  bool ActivateClient();
  bool ActivateServer();
  void Deactivate();
  // Closes an active link around `change` and opens it again.
  void Reopen(const std::function<void()>& change);
  plat::LRESULT WndProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
  uint8_t* TextArea() const;

  bool fServer = false;
  std::string fFileMap = "HWNDConnect";
  int32_t fMaxSize = 0;
  bool fActive = false;
  std::unique_ptr<plat::SharedMemory> fMapping;  // the block, mapped while active
  uint32_t fWnd = 0;                             // the receiving window's id
  plat::HWND fOwnWnd = nullptr;                  // a server's own window
  std::unique_ptr<plat::RemoteWindowServer> fWndServer;  // makes fOwnWnd reachable as fWnd
};
