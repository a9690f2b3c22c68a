/*
 * Gives each thread a queue of posted messages, messages sent from other threads and timers, and
 * runs window procedures on the thread that owns the window. A sender puts a shared record in the
 * owner's queue, wakes the owner, and then waits or leaves a callback. The owner takes the record
 * in NextMessage, runs the procedure with the queue unlocked and publishes the outcome. A
 * process-wide registry finds windows by handle and queues by thread id. The registry mutex and a
 * queue's mutex are taken one after the other, never nested, and callbacks and procedures run with
 * neither held.
 */
#include "platform/message_window.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/last_error.h"
#include "vcl/Mutex.h"

namespace plat {

namespace {

constexpr uint32_t kMaxTimerElapseMs = 0x7FFFFFFF;

// A message sent from another thread, shared by the sender and the owner's
// queue. `state`, `result` and `error` are guarded by the target queue's mutex
// (unchecked: a message does not know its queue).
struct SentMessage {
  // A record goes from kQueued to kRunning when the owner takes it, then to kDone or kFailed. A
  // dropped message goes straight from kQueued to kFailed, and a time-out sets kFailed from either
  // of the first two. kDone and kFailed are final.
  enum class State { kQueued, kRunning, kDone, kFailed };

  HWND hwnd = nullptr;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  State state = State::kQueued;
  LRESULT result = 0;
  uint32_t error = 0;
  std::unique_ptr<ClockWaiter> sender_waiter;  // a sender that waits
  SendAsyncProc done;                          // or one that asked to be called
};

// Tells the sender that its message was handled or dropped.
void NotifySender(SentMessage& sent) {
  if (sent.done) {
    // Read without the queue's mutex: a record with a callback has left the queue by now and has
    // no waiting sender, so nothing else writes to it.
    sent.done(sent.error, sent.state == SentMessage::State::kDone ? sent.result : 0);
  } else {
    // The wake carries no result; the sender reads the state again under the queue's mutex.
    sent.sender_waiter->Wake();
  }
}

struct Timer {
  HWND hwnd;
  uintptr_t id;
  // Absolute time on the queue's clock, not a remaining span.
  uint64_t due_ms;
  uint64_t armed_seq;  // orders timers that fall due at the same moment
};

// Shared between the owner thread's holder and its windows, so another thread that has looked up a
// window can still lock this queue after the owner has exited.
struct ThreadQueue {
  ThreadQueue(Clock& queue_clock, uint32_t owner_thread)
      : clock(queue_clock), waiter(queue_clock.NewWaiter()), thread_id(owner_thread) {}

  Clock& clock;
  const std::unique_ptr<ClockWaiter> waiter;  // the owner thread sleeps here
  const uint32_t thread_id;

  vcl::Mutex mu;  // also guards Window::destroyed and SentMessage's results
  std::deque<MSG> posted GUARDED_BY(mu);
  std::deque<std::shared_ptr<SentMessage>> sent GUARDED_BY(mu);
  std::vector<Timer> timers GUARDED_BY(mu);
  uint64_t next_timer_seq GUARDED_BY(mu) = 0;
  bool quit_requested GUARDED_BY(mu) = false;
  int quit_code GUARDED_BY(mu) = 0;
  // While set, sends from other threads are refused, but posts are still accepted.
  bool loop_ended GUARDED_BY(mu) = false;  // WM_QUIT retrieved, or the thread has exited
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<ThreadQueue> queue;
  WNDPROC proc;
  void* user_data = nullptr;
  // Guarded by queue->mu, which the code reaches through other names than
  // this one, so the analysis cannot check it.
  bool destroyed = false;
};

// Process-wide tables. Never freed: thread-exit clean-up may run after static
// destructors at process exit.
struct Registry {
  vcl::Mutex mu;
  std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows GUARDED_BY(mu);
  // Weak, so that the table does not keep a queue alive after its thread and windows have let go
  // of it.
  std::unordered_map<uint32_t, std::weak_ptr<ThreadQueue>> queues GUARDED_BY(mu);
  uintptr_t last_handle GUARDED_BY(mu) = 0;
};

Registry& Reg() {
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<Clock*> g_message_clock{nullptr};

uintptr_t HandleValue(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

// The lock covers the lookup only. The window can be destroyed right after, so callers on other
// threads must check `destroyed` under the queue's mutex before they queue anything.
std::shared_ptr<Window> FindWindow(HWND hwnd) {
  Registry& reg = Reg();
  vcl::MutexLock lock(reg.mu);
  auto it = reg.windows.find(HandleValue(hwnd));
  return it == reg.windows.end() ? nullptr : it->second;
}

// Call this with no mutex held: a callback may post a message, which locks a queue again.
void WakeSenders(const std::vector<std::shared_ptr<SentMessage>>& released) {
  for (const auto& sent : released) NotifySender(*sent);
}

// Fails and collects the queued sent messages that `match`.
template <typename Match>
void FailSent(ThreadQueue& q, Match match, std::vector<std::shared_ptr<SentMessage>>& released)
    REQUIRES(q.mu) {
  for (auto it = q.sent.begin(); it != q.sent.end();) {
    if (match(**it)) {
      (*it)->state = SentMessage::State::kFailed;
      (*it)->error = ERROR_INVALID_WINDOW_HANDLE;
      // For a message with a callback the queue holds the last reference, so it is copied before
      // the erase to keep the record until its sender is told.
      released.push_back(*it);
      it = q.sent.erase(it);
    } else {
      ++it;
    }
  }
}

// Runs at thread exit: the thread's windows go, and no sender may wait on
// them any more.
void EndThread(const std::shared_ptr<ThreadQueue>& q) {
  // The windows leave the table first, so no new lookup finds them. This list keeps them alive
  // until both mutexes are free again.
  std::vector<std::shared_ptr<Window>> owned;
  {
    Registry& reg = Reg();
    vcl::MutexLock lock(reg.mu);
    for (auto it = reg.windows.begin(); it != reg.windows.end();) {
      if (it->second->queue == q) {
        owned.push_back(it->second);
        it = reg.windows.erase(it);
      } else {
        ++it;
      }
    }
    reg.queues.erase(q->thread_id);
  }
  std::vector<std::shared_ptr<SentMessage>> released;
  {
    vcl::MutexLock lock(q->mu);
    q->loop_ended = true;
    for (auto& window : owned) window->destroyed = true;
    FailSent(*q, [](const SentMessage&) { return true; }, released);
    q->posted.clear();
    q->timers.clear();
  }
  WakeSenders(released);
}

// The destructor is the thread-exit hook. A thread that never used a queue holds nullptr and has
// nothing to clean up.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) EndThread(queue);
  }
};

thread_local QueueHolder t_queue_holder;

ThreadQueue& CurrentQueue() {
  std::shared_ptr<ThreadQueue>& queue = t_queue_holder.queue;
  // The holder is thread-local, so this test needs no lock; only the shared table below does.
  if (!queue) {
    queue = std::make_shared<ThreadQueue>(MessageClock(), GetCurrentThreadId());
    Registry& reg = Reg();
    vcl::MutexLock lock(reg.mu);
    reg.queues[queue->thread_id] = queue;
  }
  return *queue;
}

const std::shared_ptr<ThreadQueue>& CurrentQueuePtr() {
  CurrentQueue();
  return t_queue_holder.queue;
}

bool IsOwner(const Window& window) { return window.queue->thread_id == GetCurrentThreadId(); }

// The window when it is alive and owned by the calling thread; nullptr with
// the last error set otherwise.
std::shared_ptr<Window> FindOwnedWindow(HWND hwnd) {
  std::shared_ptr<Window> window = FindWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!IsOwner(*window)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return window;
}

void Post(ThreadQueue& q, const MSG& msg) {
  {
    vcl::MutexLock lock(q.mu);
    q.posted.push_back(msg);
  }
  q.waiter->Wake();
}

// Marks a sent message handled (unless its sender gave up) and wakes the
// sender.
void CompleteSent(ThreadQueue& q, SentMessage& sent, LRESULT result, uint32_t error)
    EXCLUDES(q.mu) {
  {
    vcl::MutexLock lock(q.mu);
    // False when the sender timed out while the procedure ran and has set kFailed itself; the late
    // result is then dropped. The wake that follows still has a valid target, as the shared record
    // owns the waiter.
    if (sent.state == SentMessage::State::kRunning) {
      sent.state = error == 0 ? SentMessage::State::kDone : SentMessage::State::kFailed;
      sent.result = result;
      sent.error = error;
    }
  }
  NotifySender(sent);
}

// Takes the oldest sent message off the queue, as running.
std::shared_ptr<SentMessage> TakeSent(ThreadQueue& q) REQUIRES(q.mu) {
  // The caller must have checked that `sent` is not empty.
  std::shared_ptr<SentMessage> sent = q.sent.front();
  q.sent.pop_front();
  // From here FailSent no longer finds the message, so a procedure that destroys its own window
  // still gets its result back to the sender.
  sent->state = SentMessage::State::kRunning;
  return sent;
}

// Handles a message taken by TakeSent, with the queue unlocked. On an
// exception from the procedure the sender is failed and the exception
// passes on.
void HandleSent(ThreadQueue& q, const std::shared_ptr<SentMessage>& sent) EXCLUDES(q.mu) {
  // This reference is held through the call, so the procedure object outlives a DestroyWindow made
  // from inside it.
  std::shared_ptr<Window> window = FindWindow(sent->hwnd);
  if (!window) {
    CompleteSent(q, *sent, 0, ERROR_INVALID_WINDOW_HANDLE);
  } else {
    LRESULT result = 0;
    try {
      result = window->proc(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    } catch (...) {
      // Must come before the rethrow: otherwise the sender would stay blocked until its time-out,
      // or for good with kSendWaitForever.
      CompleteSent(q, *sent, 0, ERROR_GEN_FAILURE);
      throw;
    }
    CompleteSent(q, *sent, result, 0);
  }
}

// The due timer with the earliest deadline, or timers.end().
std::vector<Timer>::iterator DueTimer(ThreadQueue& q, uint64_t now) REQUIRES(q.mu) {
  auto best = q.timers.end();
  for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
    if (it->due_ms > now) continue;
    // With now = 100 and timers due at 90 (seq 4), 80 (seq 7), 80 (seq 5) and 120, the third wins:
    // 120 is not due yet, 80 comes before 90, and seq 5 was armed before seq 7.
    if (best == q.timers.end() || it->due_ms < best->due_ms ||
        (it->due_ms == best->due_ms && it->armed_seq < best->armed_seq)) {
      best = it;
    }
  }
  return best;
}

uint64_t EarliestDeadline(const ThreadQueue& q) REQUIRES(q.mu) {
  // With no timer armed this stays kNoDeadline, and the owner sleeps until something wakes it.
  uint64_t earliest = kNoDeadline;
  for (const Timer& timer : q.timers) earliest = std::min(earliest, timer.due_ms);
  return earliest;
}

// Takes the next posted message, quit request or due timer.
bool TakeReady(ThreadQueue& q, MSG& msg, bool remove) REQUIRES(q.mu) {
  // Read once, so that the choice of timer and msg.time rest on the same moment.
  const uint64_t now = q.clock.NowMs();
  if (!q.posted.empty()) {
    msg = q.posted.front();
    if (remove) q.posted.pop_front();
  } else if (q.quit_requested) {
    // A negative code survives the cast: -1 becomes the largest WPARAM, and casting that back to
    // int gives -1.
    msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, 0};
    if (remove) q.quit_requested = false;
  } else {
    auto due = DueTimer(q, now);
    if (due == q.timers.end()) return false;
    msg = MSG{due->hwnd, WM_TIMER, due->id, 0, 0};
    if (remove) q.timers.erase(due);
  }
  // Keeps the low 32 bits, so the value wraps about every 49.7 days of clock time.
  msg.time = static_cast<uint32_t>(now);
  return true;
}

// The shared core of GetMessage and PeekMessage. Each round handles one sent message and starts
// over, so none is waiting when a message is returned or the thread goes to sleep. Procedures
// therefore run here even for a PeekMessage with PM_NOREMOVE. The result is false only when `wait`
// is false.
bool NextMessage(MSG& msg, bool remove, bool wait) {
  ThreadQueue& q = CurrentQueue();
  vcl::MutexLock lock(q.mu);
  // Reopens the queue to senders, even when a PeekMessage then finds nothing.
  q.loop_ended = false;  // the thread is pumping (again)
  for (;;) {
    if (!q.sent.empty()) {
      std::shared_ptr<SentMessage> sent = TakeSent(q);
      // The procedure may post, set timers or destroy windows, and each of these locks this mutex.
      lock.Unlock();
      HandleSent(q, sent);  // an exception leaves the queue unlocked
      lock.Lock();
      continue;
    }
    if (TakeReady(q, msg, remove)) {
      // The sent queue was found empty in this same lock hold, so no queued sender is left behind
      // when the loop ends, and later ones are refused.
      if (remove && msg.message == WM_QUIT) q.loop_ended = true;
      return true;
    }
    if (!wait) return false;
    // Only the owner thread arms timers, so this deadline cannot move earlier during the sleep.
    const uint64_t deadline = EarliestDeadline(q);
    lock.Unlock();
    // A Wake can land between the unlock and this call, so the loop needs a waiter that remembers
    // it; otherwise a new message could be slept over.
    q.waiter->WaitUntil(deadline);
    lock.Lock();
  }
}

bool SendAcrossThreads(Window& window, uint32_t message, WPARAM wParam, LPARAM lParam,
                       uint32_t timeout_ms, LRESULT* result) {
  Clock& clock = MessageClock();
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = window.handle;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  sent->sender_waiter = clock.NewWaiter();
  // The sum is 64-bit and does not wrap at 32 bits. With timeout_ms 0 the deadline has passed by
  // the first check below, so the send succeeds only if the owner has already finished the
  // message.
  const uint64_t deadline = timeout_ms == kSendWaitForever ? kNoDeadline : clock.NowMs() + timeout_ms;

  ThreadQueue& q = *window.queue;
  {
    vcl::MutexLock lock(q.mu);
    // DestroyWindow and EndThread set these flags and fail queued messages in one hold of this
    // mutex. A message is thus either queued in time for them to find it or refused here, and no
    // sender waits on a dead window.
    if (window.destroyed || q.loop_ended) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    q.sent.push_back(sent);
  }
  q.waiter->Wake();

  for (;;) {
    {
      vcl::MutexLock lock(q.mu);
      // Tested before the deadline, so a result that is there counts even if the sender wakes
      // late: with a deadline of 500, a message done at 499 succeeds for a sender that wakes at
      // 510.
      if (sent->state == SentMessage::State::kDone) {
        if (result) *result = sent->result;
        return true;
      }
      if (sent->state == SentMessage::State::kFailed) {
        SetLastError(sent->error);
        return false;
      }
      if (clock.NowMs() >= deadline) {
        // Give up; a procedure already running finishes, its result dropped.
        auto it = std::find(q.sent.begin(), q.sent.end(), sent);
        // A message still queued is withdrawn, so that the owner does not run it after its sender
        // was told it failed.
        if (it != q.sent.end()) q.sent.erase(it);
        sent->state = SentMessage::State::kFailed;
        SetLastError(ERROR_TIMEOUT);
        return false;
      }
    }
    sent->sender_waiter->WaitUntil(deadline);
  }
}

}  // namespace

// --- Windows ---------------------------------------------------------------

HWND CreateMessageWindow(WNDPROC proc, void* user_data) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto window = std::make_shared<Window>();
  // Must come before the registry lock, because a thread's first use of its queue takes that lock
  // itself.
  window->queue = CurrentQueuePtr();
  window->proc = std::move(proc);
  window->user_data = user_data;
  Registry& reg = Reg();
  vcl::MutexLock lock(reg.mu);
  // Counts up from 1 and never goes back, so nullptr names no window and an old handle cannot
  // reach a newer one.
  window->handle = reinterpret_cast<HWND>(++reg.last_handle);
  reg.windows[HandleValue(window->handle)] = window;
  return window->handle;
}

bool DestroyWindow(HWND hwnd) {
  std::shared_ptr<Window> window = FindOwnedWindow(hwnd);
  if (!window) return false;
  ThreadQueue& q = *window->queue;
  std::vector<std::shared_ptr<SentMessage>> released;
  {
    vcl::MutexLock lock(q.mu);
    // Set in the same lock hold as the purge below, so a thread that has already looked up the
    // window cannot add a message after the purge.
    window->destroyed = true;
    FailSent(q, [hwnd](const SentMessage& sent) { return sent.hwnd == hwnd; }, released);
    std::erase_if(q.posted, [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
    std::erase_if(q.timers, [hwnd](const Timer& timer) { return timer.hwnd == hwnd; });
  }
  WakeSenders(released);
  Registry& reg = Reg();
  vcl::MutexLock lock(reg.mu);
  reg.windows.erase(HandleValue(hwnd));
  return true;
}

bool IsWindow(HWND hwnd) { return FindWindow(hwnd) != nullptr; }

void* GetWindowUserData(HWND hwnd) {
  std::shared_ptr<Window> window = FindWindow(hwnd);
  // Written before the window enters the table and not changed afterwards, so it is read without
  // the queue's mutex.
  return window ? window->user_data : nullptr;
}

LRESULT DefWindowProc(HWND, uint32_t, WPARAM, LPARAM) { return 0; }

// --- Posting and sending ---------------------------------------------------

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) {
    Post(CurrentQueue(), MSG{nullptr, message, wParam, lParam, 0});
    return true;
  }
  std::shared_ptr<Window> window = FindWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  ThreadQueue& q = *window->queue;
  {
    vcl::MutexLock lock(q.mu);
    // The check and the push must share one lock hold, which is why this does not go through Post.
    if (window->destroyed) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    q.posted.push_back(MSG{hwnd, message, wParam, lParam, 0});
  }
  q.waiter->Wake();
  return true;
}

bool PostThreadMessage(uint32_t thread_id, uint32_t message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> q;
  {
    Registry& reg = Reg();
    vcl::MutexLock lock(reg.mu);
    auto it = reg.queues.find(thread_id);
    // The strong reference keeps the queue alive through Post even if its thread ends meanwhile.
    if (it != reg.queues.end()) q = it->second.lock();
  }
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  Post(*q, MSG{nullptr, message, wParam, lParam, 0});
  return true;
}

void PostQuitMessage(int exit_code) {
  ThreadQueue& q = CurrentQueue();
  vcl::MutexLock lock(q.mu);
  // A flag rather than a queued entry: a second call before retrieval replaces the code and still
  // gives one WM_QUIT. No wake is needed, as the owner thread itself is running here.
  q.quit_requested = true;
  q.quit_code = exit_code;
}

bool SendMessageTimeout(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                        uint32_t /*flags*/, uint32_t timeout_ms, LRESULT* result) {
  std::shared_ptr<Window> window = FindWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // A send to the thread's own window must not be queued: the thread would wait for a message that
  // only it can handle.
  if (!IsOwner(*window)) {
    return SendAcrossThreads(*window, message, wParam, lParam, timeout_ms, result);
  }
  // The time-out has no effect on a direct call, which also runs ahead of anything queued.
  const LRESULT value = window->proc(hwnd, message, wParam, lParam);
  if (result) *result = value;
  return true;
}

bool SendMessageCallback(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                         SendAsyncProc done) {
  std::shared_ptr<Window> window = FindWindow(hwnd);
  if (!window) return FailWith(ERROR_INVALID_WINDOW_HANDLE);
  if (IsOwner(*window)) {
    const LRESULT result = window->proc(hwnd, message, wParam, lParam);
    if (done) done(0, result);
    return true;
  }
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  // NotifySender takes an empty `done` to mean a waiting sender and would use a waiter that was
  // not created here, so an empty callback becomes one that does nothing.
  sent->done = done ? std::move(done) : [](uint32_t, LRESULT) {};
  ThreadQueue& q = *window->queue;
  {
    vcl::MutexLock lock(q.mu);
    if (window->destroyed || q.loop_ended) return FailWith(ERROR_INVALID_WINDOW_HANDLE);
    // The queue now holds the only reference. Either the owner's loop or FailSent takes it off,
    // and whichever does so calls `done`.
    q.sent.push_back(std::move(sent));
  }
  q.waiter->Wake();
  return true;
}

LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!SendMessageTimeout(hwnd, message, wParam, lParam, SMTO_NORMAL, kSendWaitForever, &result)) {
    return 0;
  }
  return result;
}

// --- Timers ----------------------------------------------------------------

uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t elapse_ms) {
  std::shared_ptr<Window> window = FindOwnedWindow(hwnd);
  if (!window) return 0;
  if (id == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ThreadQueue& q = *window->queue;
  // The cut is made before the 64-bit addition: at time 1000 an elapse of 50 is due at 1050, and 0
  // is due at once.
  const uint64_t due = q.clock.NowMs() + std::min(elapse_ms, kMaxTimerElapseMs);
  // `destroyed` needs no check, as only this thread can destroy the window.
  vcl::MutexLock lock(q.mu);
  const uint64_t seq = q.next_timer_seq++;
  for (Timer& timer : q.timers) {
    if (timer.hwnd == hwnd && timer.id == id) {
      timer.due_ms = due;
      // A fresh number puts a re-armed timer behind others with the same deadline.
      timer.armed_seq = seq;
      return id;
    }
  }
  q.timers.push_back(Timer{hwnd, id, due, seq});
  return id;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
  std::shared_ptr<Window> window = FindOwnedWindow(hwnd);
  if (!window) return false;
  ThreadQueue& q = *window->queue;
  vcl::MutexLock lock(q.mu);
  // At most one entry goes, because SetTimer keeps each pair of window and id unique.
  const size_t removed = std::erase_if(
      q.timers, [hwnd, id](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; });
  if (removed == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// --- The loop --------------------------------------------------------------

bool GetMessage(MSG& msg) {
  NextMessage(msg, /*remove=*/true, /*wait=*/true);
  // Tests the message itself, so a WM_QUIT sent through PostMessage ends the loop just like
  // PostQuitMessage. With `wait` set NextMessage returns only true, so its result is not needed.
  return msg.message != WM_QUIT;
}

bool PeekMessage(MSG& msg, uint32_t remove) {
  // A WM_QUIT gives true here, unlike in GetMessage, so the caller has to look at msg.message.
  return NextMessage(msg, (remove & PM_REMOVE) != 0, /*wait=*/false);
}

LRESULT DispatchMessage(const MSG& msg) {
  if (msg.hwnd == nullptr) return 0;
  std::shared_ptr<Window> window = FindWindow(msg.hwnd);
  // A message retrieved before its window was destroyed ends here.
  if (!window || !IsOwner(*window)) return 0;
  return window->proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

uint32_t GetQueueStatus(uint32_t flags) {
  ThreadQueue& q = CurrentQueue();
  vcl::MutexLock lock(q.mu);
  uint32_t present = 0;
  // A pending quit request counts as a posted message.
  if (!q.posted.empty() || q.quit_requested) present |= QS_POSTMESSAGE;
  if (!q.sent.empty()) present |= QS_SENDMESSAGE;
  // An armed timer counts only once it is due.
  if (DueTimer(q, q.clock.NowMs()) != q.timers.end()) present |= QS_TIMER;
  present &= flags;
  // With a posted message and a due timer, both asked for, `present` is 0x0018 and the result
  // 0x00180018.
  return (present << 16) | present;
}

// --- Clock -----------------------------------------------------------------

void SetMessageClock(Clock* clock) { g_message_clock.store(clock); }

Clock& MessageClock() {
  // Loaded once, so a change by another thread cannot come between the null test and the use.
  Clock* clock = g_message_clock.load();
  return clock ? *clock : SystemClock();
}

}  // namespace plat
