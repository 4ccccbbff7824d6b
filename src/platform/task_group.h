// A structured task group: start tasks, then wait for all of them. Each task runs on its own thread;
// the group never outlives its tasks (Wait is called by the destructor).
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace platform {

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `task` on a new thread. When no thread can be started, the task runs on the caller's thread.
  void Run(std::function<void()> task);
  // Waits for every started task. Rethrows the first exception a task raised, after all have ended.
  void Wait();

 private:
  std::vector<std::thread> threads_;
  std::deque<std::exception_ptr> errors_;  // a deque keeps each task's cell in place while others are added
};

}  // namespace platform
