/*
 * Keeps the user-interface thread's pump state in file-level variables. PumpPendingMessages runs
 * one pass of the installed loop and one idle call under a flag that refuses nesting.
 * LongOperationScope counts nested scopes, and RunWhenNoLongOperation queues actions that the end
 * of the outermost scope posts to the loop.
 */
#include "platform/message_pump.h"

#include <utility>
#include <vector>

namespace platform {
namespace {

// All of this state belongs to the user-interface thread.
MessageLoop* loop = nullptr;
bool pumping = false;
int longOperationDepth = 0;
std::function<void(int)> idleHandler;
std::vector<std::function<void()>> deferred;

// Sets the flag for its own lifetime, so it is cleared even when an event or idle handler throws.
class PumpingFlag {
 public:
  PumpingFlag() { pumping = true; }
  ~PumpingFlag() { pumping = false; }
};

}  // namespace

void SetMessageLoop(MessageLoop* installed) { loop = installed; }

bool PumpPendingMessages() { return PumpPendingMessages({}); }

bool PumpPendingMessages(const std::function<bool(uint32_t message)>& discard) {
  if (pumping || !loop || !loop->OnUiThread()) return false;
  PumpingFlag flag;
  loop->ProcessPendingEvents(discard);
  if (idleHandler) {
    const auto onIdle = idleHandler;  // the handler may replace itself
    onIdle(0);
  }
  return true;
}

bool IsPumpingMessages() { return pumping; }

void SetIdleHandler(std::function<void(int count)> onIdle) { idleHandler = std::move(onIdle); }

LongOperationScope::LongOperationScope() { ++longOperationDepth; }

LongOperationScope::~LongOperationScope() {
  // Only the end of the outermost scope, with something queued, flushes; inner scopes just
  // decrement.
  if (--longOperationDepth > 0 || deferred.empty()) return;
  std::vector<std::function<void()>> actions;
  actions.swap(deferred);
  if (!loop) return;
  for (auto& action : actions) loop->Post(std::move(action));
}

bool LongOperationRunning() { return longOperationDepth > 0; }

void RunWhenNoLongOperation(std::function<void()> action) {
  if (!action) return;
  if (longOperationDepth == 0) {
    action();
    return;
  }
  deferred.push_back(std::move(action));
}

}  // namespace platform
