// TBaseCommandProc: the event loop of an engine. A hidden window on the
// engine's thread receives the engine's numbered commands as window
// messages; a command can be posted now or after a delay, the delay being a
// one-shot window timer whose id is the command number.
//
// Everything but PostCommand with a delay of 0 or less runs on the thread
// that constructed the object, which must run its loop.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/message_window.h"

struct TMessage {
  uint32_t Msg = 0;
  plat::WPARAM WParam = 0;
  plat::LPARAM LParam = 0;
  plat::LRESULT Result = 0;
};

class TBaseCommandProc {
 public:
  TBaseCommandProc();
  virtual ~TBaseCommandProc();
  TBaseCommandProc(const TBaseCommandProc&) = delete;
  TBaseCommandProc& operator=(const TBaseCommandProc&) = delete;

  // Posts `command` now (delay <= 0; any thread) or after `delay_ms` (the
  // engine's thread). A second delayed post of a pending command restarts
  // its timer; it still fires once.
  bool PostCommand(uint32_t command, int delay_ms);
  // Removes a pending delayed command; false when it was not pending or its
  // timer could not be killed.
  bool CancelCommand(uint32_t id);
  void CancelAllCommands();
  // Runs the thread's message loop until WM_QUIT.
  void RunMessageLoop();

  plat::HWND Handle() const { return fHandle; }

 protected:
  // Handles one message; true when it was the descendant's. The base
  // handles nothing.
  virtual bool HandleCommand(TMessage& message);

 private:
  plat::LRESULT CommandWndProc(TMessage& message);
  // Removes the first occurrence of `id` from the timer list.
  bool TakeTimerId(uint32_t id);

  std::vector<uint32_t> fTimerList;
  plat::HWND fHandle = nullptr;
};

// Runs the calling thread's message loop until WM_QUIT, between the log
// lines `start` (indent +1) and `finish` (indent -1); `finish` is logged
// also when a handler raises, which then leaves the loop and this call.
void RunLoggedMessageLoop(std::string_view start, std::string_view finish);
