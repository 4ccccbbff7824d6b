// The dataset log: the INI text beside a series ("%s.log") that records how the scan was acquired,
// reconstructed and converted. The acquisition, reconstruction and legacy readers have headers of their
// own; this one gathers them and adds the section in which a saved series records its file names.
#pragma once

#include <cstdint>
#include <string>

#include "dataset/acquisition_record.h"
#include "dataset/legacy_reconstruction_text.h"
#include "dataset/old_config.h"
#include "dataset/reconstruction_record.h"

// The prefix and digit count of a saved series from [File name convention] (or, when that lacks
// either, from [Acquisition]). `digits` gets 4 when the log names no count. 1 when a prefix was found;
// 0 otherwise (err 0), also when the recorded count lies outside 1..9, or when the log cannot be read
// (err the cause).
int ReadFileNameConvention(const std::string& logPath, uint8_t* digits, std::string& prefix, int32_t* err);

// The size of a file in bytes; 0 on failure with err -1 (no path) or the cause of the open failure.
// On success `err` is left as the caller set it.
int64_t GetFileLength(const char* path, int32_t* err);
