// Hidden message windows, per-thread message queues and window timers.
//
// A window belongs to the thread that created it, and that thread's queue
// receives everything addressed to it. Every thread gets a queue when it
// first uses one. The calls keep the shape of their Win32 namesakes; where
// behaviour differs, the comment says so.
//
// Retrieval order of GetMessage/PeekMessage on a thread:
//   1. messages sent from other threads (handled inside the call, never
//      returned), oldest first;
//   2. posted messages, oldest first (a posted WM_QUIT included);
//   3. the quit request of PostQuitMessage;
//   4. due timers, earliest deadline first, as WM_TIMER.
// So WM_TIMER comes only when nothing else is queued for the thread.
//
// Time comes from the message clock (SetMessageClock), which tests replace
// with a FakeClock.
//
// Failing calls set the thread's last error (platform/last_error.h).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/thread_id.h"  // GetCurrentThreadId, for PostThreadMessage

namespace plat {

struct HWND__;
using HWND = HWND__*;  // opaque; never reused within a process
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

enum : uint32_t {
  WM_NULL = 0x0000,
  WM_QUIT = 0x0012,
  WM_TIMER = 0x0113,
  WM_USER = 0x0400,
};

// PeekMessage removal flags.
enum : uint32_t { PM_NOREMOVE = 0, PM_REMOVE = 1 };

// GetQueueStatus flags.
enum : uint32_t { QS_POSTMESSAGE = 0x0008, QS_TIMER = 0x0010, QS_SENDMESSAGE = 0x0040 };

// SendMessageTimeout flags. All behave alike here: a waiting sender handles
// no messages sent to its own thread meanwhile (what SMTO_BLOCK asks for), so
// two threads must not send to each other.
enum : uint32_t { SMTO_NORMAL = 0, SMTO_BLOCK = 1, SMTO_ABORTIFHUNG = 2 };

// SendMessageTimeout time-out that never expires.
inline constexpr uint32_t kSendWaitForever = 0xFFFFFFFF;

struct MSG {
  HWND hwnd = nullptr;  // nullptr for thread messages and the quit request
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;    // message clock, ms, when retrieved
};

// The window procedure. It runs on the owner thread only. Exceptions leave
// through DispatchMessage/SendMessage (on the owner thread) or through
// GetMessage/PeekMessage (for a message sent from another thread, whose
// sender then gets a failure).
using WNDPROC = std::function<LRESULT(HWND, uint32_t message, WPARAM, LPARAM)>;

// --- Windows ---------------------------------------------------------------

// Creates a hidden window owned by the calling thread. Never fails for a
// callable `proc`; an empty one gives nullptr with ERROR_INVALID_PARAMETER.
HWND CreateMessageWindow(WNDPROC proc, void* user_data = nullptr);

// Destroys a window; only its owner thread may. Drops its posted messages and
// timers, and every sender waiting on it gets a failure
// (ERROR_INVALID_WINDOW_HANDLE). No WM_DESTROY is sent.
// False with ERROR_INVALID_WINDOW_HANDLE when gone, ERROR_ACCESS_DENIED from
// another thread.
bool DestroyWindow(HWND hwnd);

bool IsWindow(HWND hwnd);

// The user data given at creation; nullptr when the window is gone.
void* GetWindowUserData(HWND hwnd);

// The default window procedure: does nothing and returns 0.
LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// --- Posting and sending ---------------------------------------------------

// Appends a message to the owner thread's queue; any thread may call it.
// `hwnd` nullptr posts a thread message to the calling thread. False with
// ERROR_INVALID_WINDOW_HANDLE when the window is gone.
bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// Posts a thread message (hwnd nullptr) to the queue of thread `thread_id`.
// False with ERROR_INVALID_THREAD_ID when that thread has no queue.
bool PostThreadMessage(uint32_t thread_id, uint32_t message, WPARAM wParam, LPARAM lParam);

// Asks the calling thread's loop to end: GetMessage returns false with
// wParam = exit_code once no posted message is left before it.
void PostQuitMessage(int exit_code);

// Calls the window procedure and returns its result.
// On the owner thread the procedure is called directly. From another thread
// the message goes to the owner's queue and the sender blocks until the
// owner's GetMessage/PeekMessage has handled it.
// The send fails at once when the window is gone or its thread's loop has
// ended (WM_QUIT retrieved and no GetMessage/PeekMessage since, or the thread
// has exited); a sender already waiting is released with a failure when the
// window is destroyed or the thread exits. Failure: false with the last error
// ERROR_INVALID_WINDOW_HANDLE, ERROR_TIMEOUT after `timeout_ms`
// (kSendWaitForever waits as long as the window lives), ERROR_GEN_FAILURE
// when the procedure threw.
bool SendMessageTimeout(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                        uint32_t flags, uint32_t timeout_ms, LRESULT* result);

// What SendMessageCallback calls once the message has been handled
// (error 0 and the procedure's result) or has been dropped (the error, as
// SendMessageTimeout would report it, and result 0). It runs on the thread
// that handled or dropped the message (the window's owner, or the thread
// that destroyed the window), so it must be quick, must not wait for other
// threads and must not throw.
using SendAsyncProc = std::function<void(uint32_t error, LRESULT result)>;

// Sends a message without waiting for it to be handled: it is queued and
// handled like one from SendMessageTimeout, and `done` is called exactly
// once when this call returned true. On the owner thread the procedure is
// called directly and `done` right after it (an exception from the
// procedure leaves this call instead, and `done` is not called). Unlike
// Win32, `done` also learns of a message that was never handled. False
// with ERROR_INVALID_WINDOW_HANDLE when the window is gone or its thread's
// loop has ended; `done` is then never called.
bool SendMessageCallback(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                         SendAsyncProc done);

// SendMessageTimeout without a time-out; 0 on failure. Callers that must
// tell a failure from a 0 result use SendMessageTimeout.
LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// --- Timers ----------------------------------------------------------------

// Arms timer `id` (not 0) of a window of the calling thread to come once as
// WM_TIMER (wParam = id, lParam = 0) after `elapse_ms` (at most 0x7FFFFFFF;
// larger values are cut to it). Unlike Win32 the timer does not repeat.
// Arming an armed id replaces its deadline. Returns `id`; 0 on failure
// (ERROR_INVALID_WINDOW_HANDLE, ERROR_ACCESS_DENIED from another thread,
// ERROR_INVALID_PARAMETER for id 0).
uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t elapse_ms);

// Disarms a timer of a window of the calling thread. False when it was not
// armed (or has already come) or the window is gone.
bool KillTimer(HWND hwnd, uintptr_t id);

// --- The loop --------------------------------------------------------------

// Blocks until a message is there (see the order above) and removes it.
// False when it is WM_QUIT; the loop then counts as ended for senders.
bool GetMessage(MSG& msg);

// GetMessage without blocking: false when nothing is there. With PM_REMOVE
// the message is removed; a removed WM_QUIT ends the loop as in GetMessage.
bool PeekMessage(MSG& msg, uint32_t remove);

// Keyboard translation does not exist here; returns false.
inline bool TranslateMessage(const MSG&) { return false; }

// Calls the procedure of msg.hwnd when it is a live window of the calling
// thread and returns its result; 0 otherwise (thread messages included).
LRESULT DispatchMessage(const MSG& msg);

// Which of the QS_ kinds in `flags` wait in the calling thread's queue now,
// in the high word (the low word holds the same bits; there is no tracking
// of what is new since the last call).
uint32_t GetQueueStatus(uint32_t flags);

// --- Clock -----------------------------------------------------------------

// The clock for queues created from now on and for send time-outs; nullptr
// restores the system clock. The clock must outlive every queue made with it
// (a queue lives as long as its thread).
void SetMessageClock(Clock* clock);
Clock& MessageClock();

}  // namespace plat
