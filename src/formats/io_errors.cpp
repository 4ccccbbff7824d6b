/*
 * Turns the program's numeric file-error codes and exceptions into texts and codes. IoErrorText
 * looks a code up in kTexts after shifting it by ten. WriteFailureReason prefers the system's text
 * of the last write error over that table. CurrentExceptionCode classifies the exception being
 * handled by rethrowing it. GetFileTypeIndex matches a file's extension against
 * kImageFileExtensions.
 */
#include "formats/io_errors.h"

#include <cerrno>
#include <exception>
#include <new>

#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// The text of code c is at index c + 10, from -10 at index 0 to 19 at index 29.
constexpr const char* kTexts[kIoErrorTextCount] = {
    "Invalid file type",                           // -10
    "Undefined",                                   // -9
    "Undefined",                                   // -8
    "Undefined",                                   // -7
    "Undefined",                                   // -6
    "Jpeg file error",                             // -5
    "invalid or corrupted file",                   // -4
    "run time error (unspecified)",                // -3
    "memory violation/failure",                    // -2
    "run-time check: possible programming error",  // -1
    "no error",                                    // 0
    "generic error",                               // 1
    "file not found",                              // 2
    "bad path",                                    // 3
    "too many open files",                         // 4
    "access denied",                               // 5
    "invalid file",                                // 6
    "remove current dir (not allowed)",            // 7
    "directory full",                              // 8
    "bad seek",                                    // 9
    "hardware IO error",                           // 10
    "sharing violation",                           // 11
    "lock violation",                              // 12
    "disk full",                                   // 13
    "undefined",                                   // 14
    "undefined",                                   // 15
    "undefined",                                   // 16
    "undefined",                                   // 17
    "undefined",                                   // 18
    "undefined",                                   // 19
};

}  // namespace

const char* IoErrorText(int32_t code) noexcept {
  // Widened to 64 bits so adding ten to a code near the int32 maximum cannot overflow; code 2
  // gives index 12, "file not found", and code 20 gives 30, which is refused.
  const int64_t index = int64_t{code} + 10;
  if (index < 0 || index >= kIoErrorTextCount) return "undefined";
  return kTexts[index];
}

std::string WriteFailureReason(int32_t code) {
  const int error = platform::LastWriteError();
  // A save onto a named pipe that no program reads: the system's own text alone does not say so.
  if (error == ENXIO) return "no program reads the named pipe (" + platform::SystemErrorText(error) + ")";
  // A write error of zero means the system recorded none, so the writer's own code is explained
  // instead.
  return error != 0 ? platform::SystemErrorText(error) : std::string(IoErrorText(code));
}

std::string ShortDataText(const std::string& file, int64_t held, int64_t claimed) {
  return platform::FormatC("\nThe data in %s are short: %lld bytes where the header claims %lld. ", file.c_str(),
                           static_cast<long long>(held), static_cast<long long>(claimed));
}

ImageFileType GetFileTypeIndex(std::string_view fileName) {
  const std::string ext = platform::ExtensionOf(fileName);
  // The loop bound is the length of kImageFileExtensions and the index is the enum value;
  // "scan.TIF" gives "tif" and so kFileTif, 1.
  for (int i = 0; i < 12; ++i)
    if (platform::EqualsNoCase(ext, kImageFileExtensions[i])) return static_cast<ImageFileType>(i);
  return kFileUnknown;
}

int32_t CurrentExceptionCode(int32_t otherStdCode) noexcept {
  try {
    // Rethrows the exception being handled; with none in flight, std::terminate is called, so this
    // must run inside a catch block.
    throw;
  } catch (int code) {
    // An int is a code thrown by the program's own file functions.
    return code;
  } catch (const platform::FileException& e) {
    return e.cause;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is caught before std::exception, from which it derives, so exhausted memory
    // keeps its own code.
    return kErrMemory;
  } catch (const std::exception&) {
    return otherStdCode;
  } catch (...) {
    return kErrRunTime;
  }
}
