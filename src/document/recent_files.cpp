/*
 * Keeps a most-recent-first list of opened files in the registry section "RecentFiles" of the
 * application "Pallaskop", one string per numbered slot. Each entry is the path followed by its
 * count of sequence digits, written as 0 when there are fewer than 4. UpdateRecentFiles reads the
 * current list and writes nothing when an entry before the first one sharing the dataset's prefix
 * already names the dataset. Otherwise it writes the new entry to slot 1, moves the others down
 * one slot and clears the slots past the end.
 */
#include "document/recent_files.h"

#include <algorithm>

#include "dataset/file_names.h"
#include "dataset/settings.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

constexpr const char* kApplication = "Pallaskop";
constexpr const char* kSection = "RecentFiles";

std::string SlotName(int slot) { return platform::FormatC("%s %d", "Last viewed file Nr", slot); }

// `head` = `text` without its last `count` characters; false when the text is shorter than that.
bool CutTail(const std::string& text, size_t count, std::string& head) {
  if (text.size() < count) return false;
  head = text.substr(0, text.size() - count);
  return true;
}

enum class Match { kNone, kSameDataset, kSamePrefix };

// Entries are compared as written. With fewer than 4 digits, path+"0" loses its last character.
// With more, "scan0001.tif4" minus digits+5 characters gives the key "scan", and the three
// characters before the final digit give the extension. Only a different extension makes the match
// kSamePrefix.
Match Compare(const std::string& entry, const std::string& path, const std::string& key, int digits) {
  std::string head;
  if (digits < 4) return CutTail(entry, 1, head) && head == path ? Match::kSameDataset : Match::kNone;
  if (!CutTail(entry, static_cast<size_t>(digits) + 5, head) || head != key) return Match::kNone;
  const std::string extension = entry.substr(entry.size() - 4, 3);
  return platform::EqualsNoCase(extension, GetFileExt(path)) ? Match::kSameDataset : Match::kSamePrefix;
}

}  // namespace

std::vector<std::string> ReadRecentFiles(int n) {
  std::vector<std::string> entries;
  for (int slot = 1; slot <= n; ++slot) {
    // Zero-filled, with one byte held back from the read, so the value always ends in a
    // terminating zero.
    char value[255] = {};
    const std::string name = SlotName(slot);
    // A missing slot (or one the store cannot give) ends the list.
    if (ReadRegString(kApplication, kSection, name.c_str(), nullptr, value, sizeof value - 1) == 0) break;
    entries.emplace_back(value);
  }
  return entries;
}

void UpdateRecentFiles(const std::string& path, int digits) {
  const std::vector<std::string> entries = ReadRecentFiles(kRecentFileSlots);
  std::string key = path;
  // The dataset's folder and prefix: without the sequence digits and a four-character extension.
  if (digits > 3 && !CutTail(path, static_cast<size_t>(digits) + 4, key)) key.clear();
  if (digits <= 9) {
    for (const std::string& entry : entries) {
      const Match match = Compare(entry, path, key, digits);
      if (match == Match::kSameDataset) return;
      if (match == Match::kSamePrefix) break;
    }
  }
  // The count is capped at kRecentFileSlots, so a full list drops its last entry.
  const int count = std::min(static_cast<int>(entries.size()) + 1, kRecentFileSlots);
  WriteRegString(kApplication, kSection, SlotName(1).c_str(), (path + std::to_string(digits < 4 ? 0 : digits)).c_str());
  for (int slot = 2; slot <= count; ++slot)
    WriteRegString(kApplication, kSection, SlotName(slot).c_str(), entries[slot - 2].c_str());
  // Slots beyond the new list are written with a null value.
  for (int slot = count + 1; slot <= kRecentFileSlots; ++slot)
    WriteRegString(kApplication, kSection, SlotName(slot).c_str(), nullptr);
}
