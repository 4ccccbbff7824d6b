// The program's version information (shown in the About box and recorded in the logs it writes) and the
// text helpers that move values between INI text and the fixed-size character fields of the records.
#pragma once

#include <cstddef>
#include <cstdint>

// The fixed part of a version resource, laid out as it is stored.
struct FixedVersionBlock {
  uint32_t signature;
  uint32_t structVersion;
  uint32_t fileVersionMS;
  uint32_t fileVersionLS;
  uint32_t productVersionMS;  // major << 16 | minor
  uint32_t productVersionLS;  // patch << 16 | build
  uint32_t fileFlagsMask;
  uint32_t fileFlags;
  uint32_t fileOS;
  uint32_t fileType;
  uint32_t fileSubtype;
  uint32_t fileDateMS;
  uint32_t fileDateLS;
};
static_assert(sizeof(FixedVersionBlock) == 52);

inline constexpr size_t kVersionTextSize = 260;

struct VersionInfo {
  FixedVersionBlock fixed;
  char versionText[kVersionTextSize];  // "Version: %d.%d.%d.%d", "Version: %d.%d.%d" or "Version: %d.%d"
  char productName[kVersionTextSize];
  char legalCopyright[kVersionTextSize];
  char comments[kVersionTextSize];
};

// Fills `record` with the version of the running program (`fileName` null, or naming the program's own
// file) from the build's version constants and returns 1. Other files carry no version resource on this
// platform: the record is left cleared and the result is 0. `fieldCount` 4 or more gives four numbers in
// the version text, 3 gives three, anything else two.
int ReadVersionInfo(VersionInfo* record, const char* fileName, int fieldCount);

// "Version: ..." of a product version with the numbers that `fieldCount` asks for (as above), into a
// field of kVersionTextSize characters.
void FormatVersionText(char* text, uint32_t productVersionMS, uint32_t productVersionLS, int fieldCount);

// ---- text helpers ----

// Decimal text to float (read as double, then narrowed): leading white space, an optional sign, digits with
// an optional '.', an optional exponent, up to the first character that does not fit. The locale plays
// no part. Text without a number gives 0; a value beyond the float range gives an infinity.
float TextToFloat(const char* text);
// Decimal text to int32: leading white space, an optional sign, the digits up to the first non-digit;
// values beyond the range saturate. Text without digits gives 0.
int32_t TextToInt(const char* text);
// -1, 0 or 1 by the first differing byte, compared as unsigned; 0 when both end together.
int CompareText(const char* a, const char* b);
// Copies at most size - 1 characters (padding a shorter source with NUL bytes up to size - 1); the last
// byte of the destination is left alone, so the destination must be cleared beforehand. Size 0 copies
// nothing.
void CopyTextMax(char* destination, size_t size, const char* source);
// CopyTextMax for a field of 256 characters (255 copied); returns the destination.
char* CopyText255(char* destination, const char* source);
