// The one way in which a waiting user-interface thread lets the rest of the program run, and the guard
// that keeps a long operation's pumping from re-entering what it works on. The toolkit layer installs
// its event loop (SetMessageLoop; Qt's in platform/qt/message_pump.h); without one nothing is pumped.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// What the toolkit gives the pump: its thread, one pass over the pending events, and posting.
class MessageLoop {
 public:
  virtual ~MessageLoop() = default;
  virtual bool OnUiThread() const = 0;
  // Processes the events pending for the user-interface thread; registered window messages for which
  // `discard` (when set) returns true are dropped instead of handled.
  virtual void ProcessPendingEvents(const std::function<bool(uint32_t message)>& discard) = 0;
  // Runs `action` later from the event loop.
  virtual void Post(std::function<void()> action) = 0;
};

// Installs the loop (null: none); it must outlive its use.
void SetMessageLoop(MessageLoop* loop);

// Processes the events pending for the user-interface thread, then runs one idle pass (the idle handler
// with count 0). Returns false, doing nothing, without a loop, off the user-interface thread and when
// called from a handler that an outer PumpPendingMessages is running: a nested pump would re-enter the
// very handlers that are being dispatched.
bool PumpPendingMessages();
// The same, but registered window messages (platform/message_names.h) for which `discard` returns true
// are dropped instead of handled.
bool PumpPendingMessages(const std::function<bool(uint32_t message)>& discard);

// True while PumpPendingMessages runs.
bool IsPumpingMessages();

// The application's idle handler (one pass per call, the argument is the pass count). Empty: none.
void SetIdleHandler(std::function<void(int count)> onIdle);

// Marks a long operation that pumps messages while it works. Commands that would close, free or
// replace the data it works on check LongOperationRunning() and refuse, or defer themselves with
// RunWhenNoLongOperation. User-interface thread only; scopes nest.
class LongOperationScope {
 public:
  LongOperationScope();
  ~LongOperationScope();
  LongOperationScope(const LongOperationScope&) = delete;
  LongOperationScope& operator=(const LongOperationScope&) = delete;
};

bool LongOperationRunning();

// Runs `action` now when no long operation runs; otherwise queues it, to be posted to the event loop
// (in the order queued) once the outermost LongOperationScope ends.
void RunWhenNoLongOperation(std::function<void()> action);

}  // namespace platform
