#include "platform/ini_cache.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "platform/shared_file.h"

namespace platform::ini_cache {

namespace {

// Longer than the coarsest time stamps of the file systems datasets live on (FAT keeps two seconds).
std::atomic<int64_t> settleTime{kDefaultSettleTime.count()};
// Logs and settings are a few kilobytes; bigger files are read every time.
constexpr size_t kMaxFileBytes = size_t{1} << 20;
constexpr size_t kMaxEntries = 64;

int64_t Nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

struct Stamp {
  int64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;

  explicit Stamp(const struct stat& st)
      : size(st.st_size), modified(Nanoseconds(st.st_mtim)), changed(Nanoseconds(st.st_ctim)) {}
  bool operator==(const Stamp&) const = default;
};

struct Entry {
  Stamp stamp;
  std::shared_ptr<const ParsedProfile> text;
};

using FileId = std::pair<dev_t, ino_t>;

class Cache {
 public:
  std::shared_ptr<const ParsedProfile> Find(const FileId& id, const Stamp& stamp) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end() || !(found->second.stamp == stamp)) return nullptr;
    return found->second.text;
  }

  void Keep(const FileId& id, const Stamp& stamp, std::shared_ptr<const ParsedProfile> text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= kMaxEntries && !entries_.contains(id)) entries_.clear();
    entries_.insert_or_assign(id, Entry{stamp, std::move(text)});
  }

  void Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  std::mutex mutex_;
  std::map<FileId, Entry> entries_;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// The change time, unlike the modification time, cannot be set back by a program that copies a file.
bool Settled(const struct stat& st) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - Nanoseconds(st.st_ctim);
  return age > settleTime.load(std::memory_order_relaxed);
}

}  // namespace

std::shared_ptr<const ParsedProfile> Load(const std::string& path, Parser parse) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return parse({});
  if (auto parsed = TheCache().Find({st.st_dev, st.st_ino}, Stamp(st))) return parsed;

  // The stamp of the file as opened, taken before its bytes are read: the text is never older than the
  // stamp it is kept under, so a change during the read shows as a mismatch at the next call.
  std::string text;
  struct stat opened;
  if (ReadSharedFile(path, text, &opened) != 0) return parse({});
  const bool keep = static_cast<size_t>(opened.st_size) <= kMaxFileBytes && Settled(opened);
  auto parsed = parse(std::move(text));
  if (keep) TheCache().Keep({opened.st_dev, opened.st_ino}, Stamp(opened), parsed);
  return parsed;
}

void Clear() { TheCache().Clear(); }

void SetSettleTime(std::chrono::nanoseconds settle) { settleTime.store(settle.count(), std::memory_order_relaxed); }

}  // namespace platform::ini_cache
