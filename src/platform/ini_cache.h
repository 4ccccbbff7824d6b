// The texts of the INI files read lately, so that a reader asking for a hundred keys of one log reads
// and parses it once instead of a hundred times.
//
// An entry is keyed by the file's device and inode and checked against its size, modification time and
// change time (nanoseconds) with one stat per call: a replacement (our writes rename a new file over
// the old one) or a rewrite in place changes them, so another process's write is seen at the next call,
// as without the cache. Time stamps are only as fine as the file system keeps them (a few milliseconds
// here, two seconds on FAT), so a file changed less than a settle time before it was read is not kept:
// a second write within the same tick could leave size and times as they were.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform::ini_cache {

// What the profile reader makes of a file's text (platform/ini_profile.cpp).
struct ParsedProfile;
using Parser = std::shared_ptr<const ParsedProfile> (*)(std::string text);

// The file parsed by `parse`, shared and immutable; the parse of "" when the file is missing or cannot
// be read.
std::shared_ptr<const ParsedProfile> Load(const std::string& path, Parser parse);

// Forgets every file.
void Clear();

// How long after its last change a file's text may be kept (tests shorten it to see the cache at work).
inline constexpr std::chrono::nanoseconds kDefaultSettleTime = std::chrono::seconds(3);
void SetSettleTime(std::chrono::nanoseconds settle);

}  // namespace platform::ini_cache
