// Dataset recognition: from the path of one image file, what kind of dataset it belongs to (a single
// image, a colour image, projection "shadow" images of a scan with their list-mode, sub-scan and
// oversize variants, or reconstructed cross-sections), the continuous block of its series, and on
// request its acquisition and reconstruction records. What it finds wrong it reports as message lines
// for the caller to show.
#pragma once

#include <cstdint>
#include <string>

#include "dataset/acquisition_record.h"
#include "dataset/reconstruction_record.h"
#include "formats/interfile_info.h"

// The type codes of a dataset.
enum DatasetType : int32_t {
  kDatasetUnclassified = 0,         // grey series or multi-frame DICOM, not classified
  kDatasetSingleImage = 5,
  kDatasetShadow = 10,              // projection images with a valid configuration
  kDatasetShadowEncrypted = 11,     // no configuration, an ".enc" companion, complete series
  kDatasetShadowOversizePart = 12,  // part of an oversize scan
  kDatasetShadowListMode = 13,      // time bins
  kDatasetShadowSubScan = 15,
  kDatasetShadowGated = 16,         // assigned by no part of the system
  kDatasetShadowNoConfig = 17,
  kDatasetShadowIncomplete = 18,    // too small angular coverage
  kDatasetCrossSection = 20,
  kDatasetCrossSectionTimeBins = 21,            // names with a gate tag
  kDatasetCrossSectionCorrupted = 22,           // files outside the continuous block
  kDatasetCrossSectionNoRecord = 23,            // 20 without a reconstruction record
  kDatasetCrossSectionCorruptedNoRecord = 24,   // 21 or 22 without a reconstruction record
  kDatasetColourShownGrey = 40,     // set by the document
  kDatasetColour = 41,
  kDatasetFloatTiff = 42,
  kDatasetInconsistent = 50,        // set by the document
};

// Reconstructed cross-sections (types 20 to 24), with or without a reconstruction record: the datasets
// whose samples have a Hounsfield calibration.
constexpr bool IsCrossSectionType(int32_t type) {
  return type >= kDatasetCrossSection && type <= kDatasetCrossSectionCorruptedNoRecord;
}

// What recognition found; the fields in this order.
struct DatasetInfo {
  int32_t iDatasetType = 0;  // a DatasetType
  int32_t iFirstSeq = 0;     // first number of the continuous block
  int32_t iSeqStep = 0;      // step of the block; 1 when there is no block
  int32_t iTotalSeq = 0;     // images in the block
  int32_t iFoundSeq = 0;     // files of the prefix found
  int32_t iMinSeq = 0;       // lowest number found
  int32_t iMaxSeq = 0;       // highest number found
  int32_t iInconsistent = 0; // set by the document together with type 50
  uint16_t nBins = 0;        // time bins or gates, else 1; 0 when recognition stopped before classifying
  uint16_t nFrames = 0;      // frames per file of a multi-frame file, saturating at 65535 (iTotalSeq counts them)
  float fSpacingRatio = 0;   // DICOM: slice ratio over iSeqStep (1 for single frames); 0 for other files
};
static_assert(sizeof(DatasetInfo) == 40);

// Recognises the dataset of `path`. Returns 1 when it was recognised (even with warnings in
// `messages`), 0 when the file is missing, its header cannot be read, its extension is not accepted or
// an exception ended the work. `messages` is cleared first; each line added starts or ends with a line
// break. `classify` zero stops after the header and the sequence scan; non-zero also tells projection
// from cross-section images and reads their configuration. The records (optional) are zeroed first.
// `interfile` (optional) is an Interfile header the caller has read, used in place of the file's own
// header. `checkCoverage` non-zero checks the angular coverage of projection series.
int32_t IdentifyDataset(const std::string& path, DatasetInfo* info, std::string& messages, int32_t classify,
                        AcquisitionRecord* acquisition, ReconstructionRecord* reconstruction,
                        const InterfileInfo* interfile, int8_t digits, uint8_t checkCoverage);

// The image that a series with files outside its continuous block (types 22 and 24) lacks beside the
// block: the number after its last image when files were found beyond it, else the number before its
// first. The path of that file, named as `path` (one of the series) names its images; empty when the
// block lacks neither (the files outside it are numbered by another step), when there is no block (a
// name without a number) or when a file of that name is there.
std::string MissingImageBesideBlock(const std::string& path, const DatasetInfo& info, int8_t digits);

// What a dataset of `type` is, in words for a message ("cross-section images").
std::string DatasetTypeName(int32_t type);
