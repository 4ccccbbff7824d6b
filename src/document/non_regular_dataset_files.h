// Files in a dataset's place that are not regular files: a named pipe, a socket, a device or a folder
// named as an image of the series or as its log, or a name the system cannot follow to a file (a
// symbolic link loop). No reader waits on one (platform::OpenForReading); the open refuses such a
// dataset before it reads anything more, naming the file and what it is (or the system's reason),
// instead of failing on it half way through a load or taking a log it cannot reach for none.
#pragma once

#include <cstdint>
#include <string>

#include "dataset/recognition.h"

struct InterfileInfo;

// The refusal of the dataset of `fileName` as recognition described it (`info`; `raw`, the Interfile
// header when the dataset is a raw volume): "\nThe file %s is a named pipe, not a regular file. " (or
// "\nThe file %s cannot be read: Too many levels of symbolic links. ") for the first of its files that
// is there and not a regular file (its log, then the images of the block, or the data files of a raw
// volume); empty when there is none. A missing file is left to the readers, which report it.
std::string NonRegularDatasetFile(const std::string& fileName, const DatasetInfo& info, const InterfileInfo* raw,
                                  int8_t digits);
