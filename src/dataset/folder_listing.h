// The names of one folder, read in one pass. Recognising a dataset asks many questions of its folder
// (which numbers of a prefix exist, whether a log, an old configuration file or an ".enc" companion is
// there, in whatever case a copy from Windows left them); a folder of tens of thousands of images must
// be read once for all of them, not once per question.
//
// The names lie in one block of text, in the order the folder gives them: reading a folder of 20000
// images makes no allocation per name and stats no entry whose type the folder reports, and no question
// needs them sorted.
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
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // The folder as given, in internal form, ending with '/' unless it is empty.
  const std::string& Folder() const { return folder_; }
  // The names of the entries that are not folders, in the folder's own order.
  const std::vector<std::string_view>& Files() const { return files_; }

  // The stored name of a file called `name`: the exact name first, else the smallest in byte order
  // that differs from it only in ASCII case.
  std::optional<std::string> FindNoCase(std::string_view name) const;
  // Folder() + the stored name of `name`, or "" when there is no such file.
  std::string ExistingPath(std::string_view name) const;
  // True when a file name matches `pattern` ('?' one character, '*' any run, letters without case).
  bool AnyMatch(std::string_view pattern) const;

 private:
  std::string folder_;
  std::string names_;  // every name, one after the other
  std::vector<std::string_view> files_;
};
