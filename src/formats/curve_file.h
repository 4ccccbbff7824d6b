// Curve files: blocks of tabulated curves (a column of x values and up to eight columns of y values) in
// a comma-separated or a tab-separated text form, written in the CR-LF text mode of the platform (so a
// line whose text already ends in "\r\n" ends in CR CR LF on disk). A file may hold several blocks; a
// writer called without `create` appends one, and the readers pick a block by its index.
//
// Null curve pointers are absent curves: the others are packed, in argument order, into curves 1..n.
// Without x values the writers write the row number and the readers store no x.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

inline constexpr int kMaxCurves = 8;
template <class T>
using CurveColumns = std::array<const T*, kMaxCurves>;
using CurveOutputs = std::array<float*, kMaxCurves>;

// Return 1 on success (also for a row count below 1, which writes nothing), 0 when the file cannot be
// opened or written. The file is replaced whole (an appended block with the file's old bytes before
// it): a write that fails leaves the file as it was.
int32_t WriteCurveFileInt(const std::string& path, int32_t create, int32_t rows, const int32_t* x,
                          const CurveColumns<int32_t>& y, const char* comment, int32_t csv);
// `precisions` (by packed curve number, CSV form only): 0 writes the value rounded to an integer, 1..5
// that many decimals, anything else (or no entry) six.
int32_t WriteCurveFile(const std::string& path, int32_t create, int32_t rows, const float* x,
                       const CurveColumns<float>& y, const char* comment, int32_t csv,
                       std::span<const int32_t> precisions = {});

// The bytes that WriteCurveFile adds for one block (empty for a row count below 1), for a writer that
// puts several blocks into a file at once.
std::string CurveFileBlock(int32_t create, int32_t rows, const float* x, const CurveColumns<float>& y,
                           const char* comment, int32_t csv, std::span<const int32_t> precisions = {});
// Makes `bytes` the whole file: written beside its name, the file takes its place only when complete,
// so a failure leaves the old file as it was (or none); a named pipe or a device is written as it stands
// (OutputFile's rule). 1 on success, 0 on failure.
int32_t WriteCurveFileBytes(const std::string& path, const std::string& bytes);

// The counts of block `block`: 1 when it was found and its counts are not negative. `rows` gets -1 when
// the block is not found; `properties` (two values, 1.0 unless the CSV property line gives others) and
// `comment` (CSV form only) are optional.
int32_t ReadCurveFileHeader(const std::string& path, int32_t* rows, int32_t* curves, int32_t block,
                            float* properties, std::string* comment);

// The values of block `block` into arrays of `capacity` floats each (x and y optional). 1 when all rows
// were read; 0 when the block is missing, malformed, shorter than announced, or has more rows than
// `capacity` (then nothing is written). On a malformed row the rows before it stay written.
int32_t ReadCurveFile(const std::string& path, int32_t block, int32_t capacity, float* x, const CurveOutputs& y);
