/*
 * Runs each worker index's jobs in order on one thread per index. Post queues a job in that
 * index's slot, first starting the slot's thread through the caller's function when it has none.
 * Loop takes jobs under the slot's mutex and runs them unlocked. The destructor marks every slot
 * ending and then joins the threads.
 */
#include "platform/indexed_workers.h"

#include <stdexcept>
#include <utility>

namespace platform {

IndexedWorkers::IndexedWorkers(int32_t count) {
  // Each Slot sits behind a unique_ptr, so the reference a running Loop holds stays valid while
  // the vector lives.
  for (int32_t k = 0; k < count; ++k) slots_.push_back(std::make_unique<Slot>());
}

IndexedWorkers::~IndexedWorkers() {
  for (auto& slot : slots_) {
    {
      std::lock_guard lock(slot->mutex);
      slot->ending = true;
    }
    slot->wake.notify_one();
  }
  for (auto& slot : slots_)
    if (slot->thread.joinable()) slot->thread.join();
}

void IndexedWorkers::Post(int32_t index, std::function<void()> job, const StartThread& start) {
  if (index < 0 || index >= Count()) throw std::out_of_range("IndexedWorkers::Post: no such worker");
  Slot& slot = *slots_[size_t(index)];
  // Only the owner's thread posts, so the thread cannot appear between this test and the start.
  if (!slot.thread.joinable()) slot.thread = start([&slot] { Loop(slot); });
  {
    std::lock_guard lock(slot.mutex);
    slot.jobs.push_back(std::move(job));
  }
  slot.wake.notify_one();
}

bool IndexedWorkers::Started(int32_t index) const {
  return index >= 0 && index < Count() && slots_[size_t(index)]->thread.joinable();
}

void IndexedWorkers::Loop(Slot& slot) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(slot.mutex);
      slot.wake.wait(lock, [&] { return !slot.jobs.empty() || slot.ending; });
      // The queue is empty here only once ending is set, so jobs already queued all run before the
      // thread ends.
      if (slot.jobs.empty()) return;
      job = std::move(slot.jobs.front());
      slot.jobs.pop_front();
    }
    job();
  }
}

}  // namespace platform
