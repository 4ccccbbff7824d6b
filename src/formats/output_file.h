// A file that a writer creates. Writes are buffered, and unless Commit() succeeds the file is removed
// when the object goes, so that a failed save leaves no truncated picture behind that looks whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or truncates the file; returns 0 or the file-layer cause.
  int Create();
  // Throws platform::FileException when the disk refuses the bytes.
  void Write(const void* data, size_t bytes);
  // Writes what is buffered and closes the file, which then stays.
  void Commit();

 private:
  void FlushBuffer();

  std::string path_;
  platform::File file_;
  std::vector<uint8_t> buffer_;
  bool created_ = false;
  bool committed_ = false;
};
