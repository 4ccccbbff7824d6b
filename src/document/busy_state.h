// BusyState: whether the document is reading a dataset or busy with a longer task, and the task's text.
// The document sets it (SetReadingState, SetBusyState); other layers read it through
// CPallaskopDoc::Busy(). The flags are atomic because the title and the panes read them while a task
// pumps events.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct BusyState {
  std::atomic<int32_t> ReadingFlag{0};
  std::atomic<int32_t> BusyFlag{0};
  std::string sBusyText;  // shown in the title as "  Please wait. %s"
};
