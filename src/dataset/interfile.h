// Interfile headers: a small INI text (".hdr", section "Data header") that describes a raw volume file
// beside it. The reader fills an InterfileInfo and derives from it the f4f header and bitmap header that
// the rest of the system reads raw volumes by; the writer writes the header and stores one slice at its
// place in the data file, so that an export can write a volume slice by slice, in any order.
#pragma once

#include <cstdint>
#include <string>

#include "formats/bitmap_info.h"
#include "formats/interfile_info.h"
#include "formats/raw_volume.h"

// Reads the header. `info` is required; `f4f` and `bitmapHeader` (optional) receive the derived headers.
// A header whose label is not "TarVolt Interfile", or whose values cannot describe a volume (bytes per
// pixel other than 1, 2, 4; sizes or image count below 1; scaling factors not above 0; a negative data
// offset; a data file name that names no file), gives -4. 1 on success; 0 with the code in `err`.
int ReadInterfileHeader(const char* headerFile, InterfileInfo* info, F4fHeader* f4f, BitmapInfoHeader* bitmapHeader,
                        int32_t* err);

// With `pixels` (matrixSize[0] x matrixSize[1] x bytesPerPixel bytes) writes slice `sliceIndex` into the
// data file (created when missing, its other bytes kept) at dataOffset + sliceIndex x slice bytes; unless
// `sliceOnly`, writes the header keys as one replacement of the header file (created when missing, other
// sections kept): a header that cannot take them all stays as it was, and the result is 0.
// A record that cannot describe a volume, or a negative slice index, gives -1. 1 on success; 0 with the
// code in `err`.
int WriteInterfileHeader(const char* headerFile, const void* pixels, const InterfileInfo* info, bool sliceOnly,
                         int32_t* err, int32_t sliceIndex);

// The bitmap header a raw volume of this description reads with: width, height, bits per pixel and
// pixels per metre (from millimetres per pixel; a factor of 0.000001 or less gives 1000000). Safe for a
// record that no reader checked.
BitmapInfoHeader InterfileBitmapHeader(const InterfileInfo& info);

// The data file of a header: the record's data file name, reduced to its name part, in the header's
// folder; empty when the name names no file. A header can so never point outside its folder.
std::string InterfileDataPath(const std::string& headerFile, const InterfileInfo& info);

// The data file that holds the image numbered `sequence`: with one data file per image ("Multiple data
// file=yes") the header's data file with its number (all the digits that end its name) replaced by
// `sequence` in as many digits, else the one data file.
std::string InterfileImagePath(const std::string& headerFile, const InterfileInfo& info, int32_t sequence);
