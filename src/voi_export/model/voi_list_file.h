// The VOI list file (".vlf"): INI text with the geometry of the dataset the VOIs were drawn on (section
// "Image Dimension For VOI") and every VOI in full-resolution voxels (section "VOI List"). The writer
// composes the whole file and puts it in place by writing a temporary file and renaming it, so a failed
// write leaves an older file as it was. The readers treat the file as hostile: a missing key reads as its
// default, a value that does not parse (or is not finite, or does not fit 32 bits) fails the read.
#pragma once

#include <cstdint>
#include <string>

#include "voi_export/model/voi_list.h"

class OrientationFrame;

inline constexpr const char* kVoiDimensionSection = "Image Dimension For VOI";
inline constexpr const char* kVoiListSection = "VOI List";

// The text of a list file for `list` (CRLF lines, as the INI engine writes them). The rotation keys are
// written only for a frame that is rotated with Euler angles of a sum above 1e-4.
std::string ComposeVoiListFile(const VoiList& list, const OrientationFrame* orientation);

// Writes `list` to `path`: the number of VOIs written, -1 when refused (no path, a name not ending in
// "vlf") or when the file could not
// be written (`messages` then says why).
int32_t WriteVoiListFile(std::string& messages, const std::string& path, const VoiList& list,
                         const OrientationFrame* orientation);

// Reads the VOIs of a list file into `list` (global and current dimensions from the "Global" keys,
// down-sampling 1; the list ends at the first missing entry, or at a malformed one, a size below 1 or an
// invalid label, which `messages` then names with its line): the number read, 0 for none, -1 when a
// header value is invalid (`messages` says which; `list` and `orientation` are then unchanged). `stem`
// receives the common label stem or "".
int32_t ReadVoiListFile(std::string& messages, const std::string& path, VoiList& list, std::string& stem,
                        OrientationFrame* orientation);

// A list file's name ends in "vlf" (any case); the writer refuses every other name.
bool IsVoiListFileName(const std::string& path);

// The summary of a list file for the options' questions: "%d VOI's named ..." in `text`; the number of
// VOIs, 0 (text unchanged) when the name is empty, the file missing or without VOIs.
int32_t DescribeVoiListFile(const std::string& path, std::string& text);

// Reads VOI `index` of a list file into the geometry of the target pixel sizes (micrometres): origin,
// size and dimensions, each the file's value x down-sampling x file pixel size / target pixel size,
// rounded half away from zero. False with the reason appended to `messages`.
bool ReadVoiFromListFile(std::string& messages, const std::string& path, const float pixelSize[3],
                         int32_t origin[3], int32_t size[3], int32_t dims[3], OrientationFrame* orientation,
                         int32_t index);

// Writes a list file holding one VOI labelled "VOI" on a dataset of `dims` with the given pixel sizes.
bool WriteVoiFile(std::string& messages, const std::string& path, const float pixelSize[3], const int32_t origin[3],
                  const int32_t size[3], const int32_t dims[3], const OrientationFrame* orientation);
