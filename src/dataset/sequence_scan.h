// The file-name functions that look into a series' folder: which sequence numbers of a prefix exist and
// the continuous block around one file, whether a series has a log that agrees with its name, the digit
// count (4 or 8) of a name, and the listing that tells whether a prefix is already in use.
//
// Every function reads the folder once. Names are matched as the platform's file search matches them
// (letters without regard to case, so a copy from Windows with SCAN0001.TIF beside scan.log is one
// series), and companions (logs, ".enc", configuration files) are found in any case, exact name first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class FolderListing;

// Entries of the presence map a caller may hand to ScanSequenceRange: 10^digits for 5 to 8 digits,
// 10000 for every other count. Numbers at or above it are not counted.
int32_t PresenceMapSize(int8_t digits) noexcept;

// Finds the files of the path's series (same prefix without case, same extension, a valid number below
// the map size) and the continuous block around the path's own number C: its step (distance from C to
// the nearest number present, 0 when none), first number and number of images. Returns the number of
// files found; 0 when the path's file does not exist; -1 when its name has no number for `digits`.
// Every output is optional. `lowest` and `highest` are stored whenever the folder was searched (the map
// size and 0 when nothing was found); count, step and first only when a file was found.
// `presenceMap`, when given, has PresenceMapSize(digits) entries and receives 1 for every number found
// and 0 elsewhere.
int32_t ScanSequenceRange(std::string_view path, int32_t* count, int32_t* step, int32_t* first,
                          uint8_t* presenceMap, int32_t* lowest, int32_t* highest, int8_t digits);
// The same with the folder already listed (`listing` must be the path's folder).
int32_t ScanSequenceRange(const FolderListing& listing, std::string_view path, int32_t* count, int32_t* step,
                          int32_t* first, uint8_t* presenceMap, int32_t* lowest, int32_t* highest, int8_t digits);

// Results of FindDatasetLog.
enum DatasetLogResult : int32_t {
  kLogNotASeries = 0,          // no valid number, fewer than two files of the prefix, no room for a log name
  kLogAgrees = 100,            // a log agrees with the name (or ".enc", or a time-bin segment)
  kLogNamesNoConvention = 99,  // a log names no file-name convention
  kLogNamesOtherPrefix = 98,   // the log's convention names another prefix (returned)
  kLogMissing = -100,          // no log, no ".enc", no time-bin segment
};

// Whether the series of `path`, read with `digits` digits, has a log "<path without digits and
// extension>.log" that agrees with it. `otherPrefix` is cleared and receives the log's prefix for 98.
int32_t FindDatasetLog(std::string_view path, std::string& otherPrefix, int8_t digits);

// The digit count of a name: 0 when its title ends with fewer than 4 digits, 4 for 4 to 7 digits,
// and for 8 or more what the logs, the companions and the numbers on disk say (4 or 8).
int8_t DetectDigitCount(std::string_view path);

// The prefix for the detected digit count, which is stored in `detectedDigits` (0, 4 or 8); without
// `detectedDigits` the prefix for `digits`.
std::string GetFilePrefix(std::string_view path, int8_t digits, int8_t* detectedDigits);

// Looks for series of bmp, tif, jpg and png files (those non-zero in `formatMask`, all without one) of
// the folder and prefix `stem`, and for its "%s.log", "%s_cfg.txt" and "%s_par.txt" when
// `withConfigFiles`. `report` is cleared and gets a line "%d %s files from %d to %d\n" per format found
// and a line per configuration file. `ranges` (optional, 8 entries) receives the lowest numbers of the
// four formats, then the highest, -1 where none was found. Returns 1 when the prefix is free, 0 when
// files of it exist, -1 for a null stem, -2 when an exception ended the search.
int32_t ListDatasetFiles(const char* stem, std::string& report, bool withConfigFiles, int32_t* ranges,
                         int8_t digits, const int32_t* formatMask);
