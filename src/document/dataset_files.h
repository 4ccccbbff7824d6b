// The files of a dataset on disk as CPallaskopDoc::DeleteDatasetFiles takes them: a range of its images
// of one extension, its log and its side files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// `prefix` is an absolute, existing folder plus the file prefix; images are the prefix's name, exactly
// `digits` digits, '.' and `extension` (letters compared without case) numbered first..last (either
// negative: all); the log and side files are found without regard to case. None for bad arguments.
std::optional<std::vector<std::string>> DatasetFilesOf(const char* prefix, const char* extension, int32_t withLog,
                                                       int32_t withSideFiles, int32_t first, int32_t last,
                                                       int8_t digits);
