// The plain-text configuration files ("<prefix>_par.txt", "<prefix>_cfg.txt") of the oldest scanners,
// which stand where later datasets have a log: every value sits on a fixed line at fixed columns. Two
// layouts exist; a first line starting with "TARVOLT" marks the later one.
#pragma once

#include <cstdint>
#include <string>

#include "dataset/acquisition_record.h"

// Fills `record` (cleared first, random movement -1) from the file. 1 on success; 0 with the error code
// (optional `err`) when the file cannot be opened or read.
int ReadOldConfigFile(const std::string& path, AcquisitionRecord* record, int32_t* err);
