// A file that a writer creates. The bytes go to a temporary file beside the target, which replaces the
// target only once everything is written: a failed save leaves an existing file as it was and no
// truncated picture that looks whole. A target that is not there yet is written as a file without a
// name, which gets the target's name once whole: the folder is changed once, not for a temporary name
// and a rename, and a file never finished leaves nothing behind.
//
// A target that is there and is not a regular file (a named pipe that another program reads, a device)
// is written as it stands, never replaced: Create fails at once (ENXIO) on a pipe that no program has
// open for reading, and a reader that goes away fails the write (EPIPE) instead of ending the program.
// A temporary that an earlier writer of the same name left behind (ended by the system before its
// rename) is removed by the next write of that name (platform::CreateSiblingTemp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "platform/shared_file.h"

struct iovec;

class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the temporary file; returns 0 or the file-layer cause (a read-only target gives 5, as the
  // platform refuses to overwrite it).
  int Create();
  // Throws platform::FileException when the disk refuses the bytes.
  void Write(const void* data, size_t bytes);
  // Appends `bytes` bytes of the file open on `fd` from `offset` on, copied in the kernel where it can be;
  // throws platform::FileException as Write does (ENODATA when that file ends first).
  void CopyFrom(int fd, int64_t offset, int64_t bytes);
  // Writes `count` rows of `rowBytes` bytes, the first at `first` and each next `step` bytes on (a
  // negative step runs backwards), as Write would one by one. Images from 64 kB on go to the disk straight
  // from the caller's rows, many rows a call, without a copy through the buffer.
  void WriteRows(const uint8_t* first, int64_t step, int64_t count, size_t rowBytes);
  // Writes what is buffered and puts the file in the target's place (with the target's owner, where
  // allowed, and permissions, or those of a new file); a symbolic link is followed and stays. Throws
  // platform::FileException on failure.
  void Commit();

 private:
  void FlushBuffer();
  void WriteToDisk(const void* data, size_t bytes);
  void WriteGathered(std::vector<struct iovec>& pieces);
  void NameTemporary();
  void HoldTemporary();

  std::string path_;
  std::string target_;  // path_ with its symbolic links followed
  std::string temporary_;
  int fd_ = -1;
  bool unnamed_ = false;  // fd_ is a file without a name, linked to target_ by Commit
  bool inPlace_ = false;  // fd_ is the target itself, a pipe or a device
  int hold_ = -1;         // keeps the named temporary's lock until it is renamed or removed
  std::optional<platform::PipeSignalGuard> pipeGuard_;
  std::vector<uint8_t> buffer_;
};
