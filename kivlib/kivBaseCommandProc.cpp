/*
 * Turns numbered commands into window messages handled on one thread. PostCommand either posts a
 * command at once or arms a window timer and notes its id in fTimerList; when the timer fires,
 * CommandWndProc takes the id off the list and posts the command, so both routes end in
 * HandleCommand. Messages that HandleCommand declines go to DefWindowProc.
 */
#include "kivlib/kivBaseCommandProc.h"

#include <algorithm>
#include <exception>

#include "kivlib/kivLogs.h"

TBaseCommandProc::TBaseCommandProc() {
  Log("TBaseCommandProc.Create");
  fHandle = plat::CreateMessageWindow(
      [this](plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
        TMessage message{msg, w, l, 0};
        return CommandWndProc(message);
      });
}

TBaseCommandProc::~TBaseCommandProc() {
  // Timers belong to the window, so they are killed while it still exists.
  CancelAllCommands();
  plat::DestroyWindow(fHandle);
}

bool TBaseCommandProc::HandleCommand(TMessage&) { return false; }

bool TBaseCommandProc::PostCommand(uint32_t command, int delay_ms) {
  if (delay_ms <= 0) return plat::PostMessage(fHandle, command, 0, 0);
  if (plat::SetTimer(fHandle, command, static_cast<uint32_t>(delay_ms)) == 0) {
    LogFmt("Unable to set timer Msg = %d, DelayMS = %d", {command, delay_ms});
    return false;
  }
  fTimerList.push_back(command);
  return true;
}

bool TBaseCommandProc::TakeTimerId(uint32_t id) {
  auto it = std::find(fTimerList.begin(), fTimerList.end(), id);
  if (it == fTimerList.end()) return false;
  fTimerList.erase(it);
  return true;
}

bool TBaseCommandProc::CancelCommand(uint32_t id) {
  return TakeTimerId(id) && plat::KillTimer(fHandle, id);
}

// CancelCommand takes one entry off the list even when KillTimer fails, so the loop ends.
void TBaseCommandProc::CancelAllCommands() {
  while (!fTimerList.empty()) CancelCommand(fTimerList.front());
}

plat::LRESULT TBaseCommandProc::CommandWndProc(TMessage& message) {
  bool handled = false;
  if (message.Msg == plat::WM_TIMER) {
    const uint32_t id = static_cast<uint32_t>(message.WParam);
    // Our timers come once, so a timer that came is no longer armed: what
    // counts is whether the command was still pending.
    if (TakeTimerId(id)) {
      // A window timer repeats until it is killed; killing it here makes the command come once.
      plat::KillTimer(fHandle, id);
      plat::PostMessage(fHandle, id, 0, 0);
      handled = true;
    } else {
      Log("WM_TIMER come but timer id not found in list");
    }
  }
  if (!handled) {
    try {
      handled = HandleCommand(message);
    } catch (const std::exception& e) {
      // A failed message counts as handled, so it does not also reach DefWindowProc, and the loop
      // goes on.
      handled = true;
      LogExceptionFmt(e, "ERROR: Message %d failed", {message.Msg}, 0, 1);
    }
  }
  if (!handled)
    message.Result = plat::DefWindowProc(fHandle, message.Msg, message.WParam, message.LParam);
  return message.Result;
}

void TBaseCommandProc::RunMessageLoop() { RunLoggedMessageLoop("Message loop start", "Message loop finished"); }

void RunLoggedMessageLoop(std::string_view start, std::string_view finish) {
  // The +1 takes effect after this line and the -1 before the finish line, so both stand at the
  // same depth.
  Log(start, +1);
  try {
    plat::MSG msg;
    while (plat::GetMessage(msg)) {
      plat::TranslateMessage(msg);
      plat::DispatchMessage(msg);
    }
  } catch (...) {
    Log(finish, -1);
    throw;
  }
  Log(finish, -1);
}
