/*
 * Sends each document wait through one replaceable function held in a function-local static; with
 * none installed, the calling thread really sleeps.
 */
#include "document/doc_sleep.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {
DocSleeper& Current() {
  static DocSleeper sleeper;
  return sleeper;
}
}  // namespace

void DocSleep(int milliseconds) {
  if (Current()) {
    Current()(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// std::exchange hands back the previous sleeper, so it can be reinstalled afterwards.
DocSleeper SetDocSleeper(DocSleeper sleeper) { return std::exchange(Current(), std::move(sleeper)); }
