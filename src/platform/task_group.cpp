#include "platform/task_group.h"

#include <system_error>

namespace platform {

TaskGroup::~TaskGroup() {
  try {
    Wait();
  } catch (...) {
    // A destructor cannot report; Wait() is the place to see task failures.
  }
}

void TaskGroup::Run(std::function<void()> task) {
  // Each task gets its own slot, so tasks never share a cell.
  std::exception_ptr* cell = &errors_.emplace_back();
  auto body = [cell, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      *cell = std::current_exception();
    }
  };
  try {
    threads_.emplace_back(body);
  } catch (const std::system_error&) {
    body();
  }
}

void TaskGroup::Wait() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  std::exception_ptr first;
  for (const std::exception_ptr& e : errors_)
    if (e && !first) first = e;
  errors_.clear();
  if (first) std::rethrow_exception(first);
}

}  // namespace platform
