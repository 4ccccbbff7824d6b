// Files over POSIX calls with 64-bit positions, reporting failures the way the file functions of the
// system expect: as a file-exception cause 1..13 (see CauseFromErrno).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct stat;

namespace platform {

// Causes of a file exception, as the I/O error table numbers them.
enum FileCause : int {
  kCauseNone = 0,
  kCauseGeneric = 1,
  kCauseFileNotFound = 2,
  kCauseBadPath = 3,
  kCauseTooManyOpenFiles = 4,
  kCauseAccessDenied = 5,
  kCauseInvalidFile = 6,
  kCauseRemoveCurrentDir = 7,
  kCauseDirectoryFull = 8,
  kCauseBadSeek = 9,
  kCauseHardIO = 10,
  kCauseSharingViolation = 11,
  kCauseLockViolation = 12,
  kCauseDiskFull = 13,
};

// Maps an errno value to a cause 1..13.
int CauseFromErrno(int error) noexcept;

// The system's text of an errno value, as strerror gives it in the C locale ("Permission denied", "File
// name too long").
std::string SystemErrorText(int error);
// The errno behind the last failure of a file that a writer made on this thread, 0 when there was none
// since it was cleared: the cause codes of the writers name kinds of failure, this the system's own
// reason, for the failure lines that tell the user why.
int LastWriteError() noexcept;
void SetLastWriteError(int error) noexcept;

// Thrown by File and TextFile; readers catch it and store `cause` as their error code.
struct FileException {
  int cause = kCauseGeneric;
  int error = 0;  // the errno behind it, 0 when there was none
  std::string path;
};

enum class OpenMode {
  kRead,           // existing file, read only
  kReadWrite,      // existing file, read and write
  kCreate,         // create or truncate, write only
  kCreateReadWrite,// create or truncate, read and write
  kAppend,         // create when missing, writes go to the end
  kOpenOrCreate,   // create when missing, keep the contents, write only (positioned writes)
};

// An open file descriptor that closes itself. Reads and writes loop over short transfers; a read
// returns fewer bytes than asked only at the end of the file.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Returns 0 on success, else the cause; the file stays closed on failure. Every mode but kRead refuses
  // an existing file without write permission bits (cause 5), root included. No open waits on the file:
  // kRead takes regular files only (OpenForReading: a named pipe, socket or device is refused at once),
  // and a writing open of a named pipe that no program reads fails at once instead of waiting for one.
  int Open(const std::string& path, OpenMode mode);
  // The same, also giving what fstat says about the file just opened (the open takes it anyway).
  int Open(const std::string& path, OpenMode mode, struct ::stat* opened);
  // Throws FileException on failure.
  void OpenOrThrow(const std::string& path, OpenMode mode);
  bool IsOpen() const noexcept { return fd_ >= 0; }
  void Close() noexcept;

  // Reads up to `bytes`; returns the number read (short only at end of file). Throws on error.
  size_t Read(void* data, size_t bytes);
  // Reads exactly `bytes`; false when the file ends first (callers turn that into their own code).
  bool ReadExact(void* data, size_t bytes);
  // Positioned read that leaves the file position alone; returns the bytes read.
  size_t ReadAt(void* data, size_t bytes, int64_t offset);
  void Write(const void* data, size_t bytes);
  void WriteAt(const void* data, size_t bytes, int64_t offset);

  // whence: SEEK_SET, SEEK_CUR or SEEK_END. Returns the new position. Throws kCauseBadSeek on failure.
  int64_t Seek(int64_t offset, int whence);
  int64_t Position() const;
  int64_t Length() const;
  void SetLength(int64_t length);
  void Flush();

  int Descriptor() const noexcept { return fd_; }
  const std::string& Path() const noexcept { return path_; }

 private:
  [[noreturn]] void Throw(int error) const;
  int fd_ = -1;
  std::string path_;
};

// The Windows convention of text files: `text` appended to `out` with each "\n" written as "\r\n" (so
// "\r\n" becomes "\r\r\n", as there). Every writer of text in that convention goes through it.
void AppendTextMode(std::string& out, std::string_view text);

// A text file in the Windows convention: each "\n" written becomes "\r\n" on disk (AppendTextMode);
// reading a line drops the "\n" and one "\r" right before it.
class TextFile {
 public:
  TextFile() = default;
  // Writes what is still buffered (as Close does, but a failure can only be reported by Close).
  ~TextFile();
  TextFile(TextFile&&) = default;
  TextFile& operator=(TextFile&&) = delete;

  int Open(const std::string& path, OpenMode mode) { return file_.Open(path, mode); }
  void OpenOrThrow(const std::string& path, OpenMode mode) { file_.OpenOrThrow(path, mode); }
  bool IsOpen() const noexcept { return file_.IsOpen(); }
  // Writes what is buffered and closes; throws FileException when the disk refuses the text.
  void Close();

  void WriteString(std::string_view text);
  // Reads the next line without its line end; false at end of file with nothing read.
  bool ReadLine(std::string& line);
  File& Raw() noexcept { return file_; }

 private:
  bool FillBuffer();
  File file_;
  std::string out_;
  std::string in_;
  size_t inPos_ = 0;
  bool eof_ = false;
};

// Whole-file helpers for small files (logs, headers, settings). ReadWholeFile returns the cause.
int ReadWholeFile(const std::string& path, std::string& contents);
int WriteWholeFile(const std::string& path, std::string_view contents);

}  // namespace platform
