// The text report "<prefix>_rec.txt" that the older cone-beam reconstruction program wrote beside its
// cross-section images instead of a [Reconstruction] section: five header lines, then up to 26
// parameter lines recognised by keywords.
#pragma once

#include <cstdint>
#include <string>

#include "dataset/reconstruction_record.h"

// Fills `record` from the report. `imagesAreBmp`: the series' images are BMP files (stored with inverted
// grey values). 1 on success; 0 with the error code (optional `err`; -4 for a text of another form).
int GetRecinfoRectxt(const std::string& textPath, ReconstructionRecord* record, bool imagesAreBmp, int32_t* err);
