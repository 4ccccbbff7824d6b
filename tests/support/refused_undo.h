// A replacement whose refused move cannot be undone either: every rename of one kind fails from a chosen
// call on (the move that fails and the undo's moves after it), under strace in a forked child; and the
// folder that the failure text then names as keeping the earlier files.
#pragma once

#include <functional>
#include <string>

#include "rename_fault.h"

namespace testing_support {

// `body` in a forked child under strace whose calls of `call`'s name fail with `error` (an errno name)
// from `call` on.
inline RenameFaultOutcome RunWithRenamesRefusedFrom(const TracedCall& call, const std::string& error,
                                                    const std::function<int()>& body) {
  TracedChild child;
  child.Start({"-o", "/dev/null", "-e", "trace=" + call.name, "-e",
               "inject=" + call.name + ":error=" + error + ":when=" + std::to_string(call.number) + "+"},
              body);
  return child.Finish();
}

// The folder that `text` names as keeping the earlier files ("" when it names none).
inline std::string KeptFolderNamedIn(const std::string& text) {
  const std::string head = "they are kept in ", tail = ", and the next save into this folder puts them back.";
  const size_t from = text.find(head), to = text.find(tail);
  if (from == std::string::npos || to == std::string::npos || to < from + head.size()) return {};
  return text.substr(from + head.size(), to - from - head.size());
}

}  // namespace testing_support
