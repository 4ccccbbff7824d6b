#include "dataset/version.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/version_constants.h"

namespace {

constexpr uint32_t kFixedBlockSignature = 0xFEEF04BD;
constexpr uint32_t kFixedBlockVersion = 0x00010000;

std::string OwnProgramPath() {
  char buffer[4096];
  // One byte is held back from the buffer, and the length readlink returns is used instead of a
  // terminator. A failed call or an empty link gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool IsOwnProgram(const char* fileName) {
  // A null name stands for the running program itself.
  if (!fileName) return true;
  const std::string own = platform::CanonicalPath(OwnProgramPath());
  // If the own path cannot be resolved, every named file is treated as some other file.
  return !own.empty() && platform::CanonicalPath(fileName) == own;
}

void CopyField(char (&field)[kVersionTextSize], const char* text) {
  // This truncates to 259 characters and always ends the field with a NUL, even for longer
  // sources.
  std::strncpy(field, text, kVersionTextSize - 1);
  field[kVersionTextSize - 1] = '\0';
}

}  // namespace

void FormatVersionText(char* text, uint32_t productVersionMS, uint32_t productVersionLS, int fieldCount) {
  // Each 32-bit half holds two 16-bit numbers. For example, MS 0x00020005 and LS 0x00030007 give
  // 2, 5, 3 and 7, so fieldCount 3 writes "Version: 2.5.3".
  const unsigned major = productVersionMS >> 16, minor = productVersionMS & 0xFFFF;
  const unsigned patch = productVersionLS >> 16, build = productVersionLS & 0xFFFF;
  if (fieldCount >= 4)
    platform::FormatCInto(text, kVersionTextSize, "Version: %u.%u.%u.%u", major, minor, patch, build);
  else if (fieldCount == 3)
    platform::FormatCInto(text, kVersionTextSize, "Version: %u.%u.%u", major, minor, patch);
  else
    platform::FormatCInto(text, kVersionTextSize, "Version: %u.%u", major, minor);
}

int ReadVersionInfo(VersionInfo* record, const char* fileName, int fieldCount) {
  *record = VersionInfo{};
  if (!IsOwnProgram(fileName)) return 0;
  FixedVersionBlock& fixed = record->fixed;
  fixed.signature = kFixedBlockSignature;
  fixed.structVersion = kFixedBlockVersion;
  // This packs the numbers in the same high/low layout that FormatVersionText unpacks.
  fixed.productVersionMS = platform::kVersionMajor << 16 | platform::kVersionMinor;
  fixed.productVersionLS = platform::kVersionPatch << 16 | platform::kVersionBuild;
  // The file version simply repeats the product version.
  fixed.fileVersionMS = fixed.productVersionMS;
  fixed.fileVersionLS = fixed.productVersionLS;
  FormatVersionText(record->versionText, fixed.productVersionMS, fixed.productVersionLS, fieldCount);
  CopyField(record->productName, platform::kProductName);
  CopyField(record->legalCopyright, platform::kLegalCopyright);
  CopyField(record->comments, platform::kComments);
  return 1;
}

float TextToFloat(const char* text) {
  const double value = platform::ParseDecimal(text);
  // Narrowing a double beyond the float range is undefined; give the infinity that rounding reaches
  // (from FLT_MAX + half an ulp on).
  constexpr double kFloatOverflow = 0x1.ffffffp+127;
  if (value >= kFloatOverflow) return HUGE_VALF;
  if (value <= -kFloatOverflow) return -HUGE_VALF;
  return static_cast<float>(value);
}

int32_t TextToInt(const char* text) { return platform::ParseInt32(text); }

int CompareText(const char* a, const char* b) {
  const int c = std::strcmp(a, b);  // strcmp compares as unsigned char
  // This maps any sign strcmp gives to -1, 0 or 1. For example, 17 becomes 1 and -3 becomes -1.
  return (c > 0) - (c < 0);
}

void CopyTextMax(char* destination, size_t size, const char* source) {
  // This guard keeps size - 1 from wrapping around to the largest size_t.
  if (size == 0) return;
  std::strncpy(destination, source, size - 1);
}

char* CopyText255(char* destination, const char* source) {
  CopyTextMax(destination, 256, source);
  return destination;
}
