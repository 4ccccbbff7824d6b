// The most recently opened dataset files, newest first, kept in the registry section "Recent File List"
// as "File1" (newest) to "File4".
#pragma once

#include <string>
#include <vector>

class RecentFileList {
 public:
  static constexpr int kSize = 4;

  void Load();
  void Save() const;
  // Puts the file first; an entry naming the same file moves up instead of appearing twice.
  void Add(const std::string& path);
  const std::vector<std::string>& Files() const { return files_; }

 private:
  std::vector<std::string> files_;
};
