// A fresh hidden folder inside an output folder where a save writes its files before it moves them
// into place, locked while the save lives so that the removal of abandoned ones passes it by.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class StagingFolder {
 public:
  StagingFolder() = default;
  ~StagingFolder() { Discard(); }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Makes `prefix` and six letters or digits (mkdtemp) in `folder` (empty: the working folder) and locks
  // it with an open-file-description read lock until Discard; 0 or the errno.
  int Begin(const std::string& folder, std::string_view prefix);
  // The fresh folder ("" before Begin).
  const std::string& Path() const { return path_; }
  // `text` with every path in the fresh folder naming the file in `folder` instead (also after Discard).
  std::string AsPublished(std::string text) const;
  // Removes the fresh folder with the files still in it and lets go of the lock.
  void Discard();

  // `prefix` followed by exactly six ASCII letters or digits.
  static bool IsStagingName(std::string_view name, std::string_view prefix);
  // Removes the fresh folders of `prefix` in `folder` that saves ended by the system (a kill, a crash, a
  // power cut) left, each with the files it held: only folders of that exact name, owned by this user,
  // holding nothing but files, and not locked (a lock goes with the process that held it, so a running
  // save, in this process or another, keeps its folder).
  static void RemoveAbandoned(const std::string& folder, std::string_view prefix);

 private:
  std::string folder_, path_;
  int lock_ = -1;
};

}  // namespace platform
