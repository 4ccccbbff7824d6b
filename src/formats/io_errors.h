// The error convention of every file function: codes -10..-1 are the program's own, 0 is no error and
// 1..13 are the causes of a file exception; IoErrorText gives the text a caller shows for a code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum IoErrorCode : int32_t {
  kErrInvalidFileType = -10,
  kErrDicom = -5,
  kErrInvalidFile = -4,
  kErrRunTime = -3,
  kErrMemory = -2,
  kErrBadArguments = -1,
  kErrNone = 0,
};

// The text of a code in -10..19; a code outside that range gives "undefined".
const char* IoErrorText(int32_t code) noexcept;
inline constexpr int kIoErrorTextCount = 30;
// Why a writer failed, for the user: the system's text of the errno behind the last failed write on
// this thread (platform::LastWriteError: "Permission denied", "File name too long"), else the text of
// the writer's code. Call it on the thread that wrote, with the write error cleared before the write.
std::string WriteFailureReason(int32_t code);

// Why a file whose header was read is refused all the same: its data, from where they start, are
// shorter than the header says ("\nThe data in <file> are short: <held> bytes where the header claims
// <claimed>. ").
std::string ShortDataText(const std::string& file, int64_t held, int64_t claimed);

// Index into kImageFileExtensions; 12 means not recognised.
enum ImageFileType : int32_t {
  kFileBmp = 0,
  kFileTif = 1,
  kFileJpg = 2,
  kFilePng = 3,
  kFileRaw = 4,
  kFilePrj = 5,
  kFileImg = 6,
  kFileF4f = 7,
  kFileDat = 8,
  kFileHdr = 9,
  kFileDcm = 10,
  kFileIif = 11,
  kFileUnknown = 12,
};

inline constexpr const char* kImageFileExtensions[12] = {"bmp", "tif", "jpg", "png", "raw", "prj",
                                                         "img", "f4f", "dat", "hdr", "dcm", "iif"};

// The ImageFileType of a file name by the text after its last '.', compared without case.
ImageFileType GetFileTypeIndex(std::string_view fileName);

// Stores `code` through an optional error out-parameter.
inline void SetError(int32_t* err, int32_t code) noexcept {
  if (err) *err = code;
}

// The code a file function stores for the exception it is handling (call it inside a catch block): an
// int it threw itself, the cause of a platform::FileException, -2 for exhausted memory, `otherStdCode`
// for any other std::exception and -3 for anything else.
int32_t CurrentExceptionCode(int32_t otherStdCode) noexcept;
