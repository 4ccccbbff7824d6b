// Replaces the program's sleeper for a test: each wait is handed to `record` instead of sleeping.
#pragma once

#include <functional>
#include <utility>

#include "document/doc_sleep.h"

class ScopedSleeper {
 public:
  explicit ScopedSleeper(std::function<void(int)> record) { previous_ = SetDocSleeper(std::move(record)); }
  ~ScopedSleeper() { SetDocSleeper(std::move(previous_)); }
  ScopedSleeper(const ScopedSleeper&) = delete;
  ScopedSleeper& operator=(const ScopedSleeper&) = delete;

 private:
  DocSleeper previous_;
};
