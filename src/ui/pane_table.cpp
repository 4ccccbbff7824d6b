/*
 * Keeps pane entries in the order they were added, with at most one entry per bar id.
 */
#include "ui/pane_table.h"

#include <algorithm>

void PaneTable::Add(PaneEntry entry) {
  const auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const PaneEntry& e) { return e.barId == entry.barId; });
  // Replacing in place keeps the old entry's position, so the frame's creation order stays the
  // same.
  if (same != entries_.end())
    *same = std::move(entry);
  else
    entries_.push_back(std::move(entry));
}

const PaneEntry* PaneTable::Find(int32_t barId) const {
  for (const PaneEntry& entry : entries_)
    if (entry.barId == barId) return &entry;
  return nullptr;
}
