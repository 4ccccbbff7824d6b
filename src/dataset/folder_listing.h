// The names of one folder, read in one pass. Recognising a dataset asks many questions of its folder
// (which numbers of a prefix exist, whether a log, an old configuration file or an ".enc" companion is
// there, in whatever case a copy from Windows left them); a folder of tens of thousands of images must
// be read once for all of them, not once per question.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FolderListing {
 public:
  // Reads the folder (with or without its final separator; '\' is taken as '/'; empty means the current
  // folder). A folder that cannot be read lists nothing.
  explicit FolderListing(std::string_view folder);

  // The folder as given, in internal form, ending with '/' unless it is empty.
  const std::string& Folder() const { return folder_; }
  // The names of the entries that are not folders, in byte order.
  const std::vector<std::string>& Files() const { return files_; }

  // The stored name of a file called `name`: the exact name first, else the first in name order that
  // differs from it only in ASCII case.
  std::optional<std::string> FindNoCase(std::string_view name) const;
  // Folder() + the stored name of `name`, or "" when there is no such file.
  std::string ExistingPath(std::string_view name) const;
  // True when a file name matches `pattern` ('?' one character, '*' any run, letters without case).
  bool AnyMatch(std::string_view pattern) const;

 private:
  std::string folder_;
  std::vector<std::string> files_;
};
