// DatasetState: what the document knows of the open dataset and holds of its data: the records and
// names read at opening, the geometry of its images and of the loaded volume, its time bins, and the
// storage (the volume in memory or in pages, the overlay's layers, the display slice buffers). The
// document holds it; other layers read it through CPallaskopDoc::Dataset() and change it only through
// the document's operations (opening, loading, closing, the dataset commands).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dataset/acquisition_record.h"
#include "dataset/annotation_block.h"
#include "dataset/recognition.h"
#include "dataset/reconstruction_record.h"
#include "document/overlay_setup.h"
#include "formats/bitmap_info.h"
#include "formats/interfile_info.h"
#include "formats/io_errors.h"
#include "formats/raw_volume.h"
#include "formats/tiff.h"
#include "imaging/paged_memory.h"
#include "imaging/volume_buffer.h"

// Viewing modes.
enum ViewingModeCode : int32_t {
  kViewNone = 0,
  kView2D = 1,
  kView3D = 2,
  kView3DVoi = 3,
  kView2DReg = 4,
  kView3DReg = 5,
  kView2DFusion = 6,  // never stored: 2D overlay is mode 1 with bOverlay
  kView3DFusion = 7,
};

// The modes that show the three orthogonal views, with the information pane beside them: 3D, 3D VOI and
// the 3D registration and fusion. The others show one image.
constexpr bool IsThreePaneMode(int32_t mode) {
  return mode == kView3D || mode == kView3DVoi || mode == kView3DReg || mode == kView3DFusion;
}

// The annotation block's information-pane switch in a viewing mode: off stays 0; on, it is 1 where the
// pane is shown (the panes draw it only at 1) and 100 elsewhere, so that it comes back with the views.
constexpr uint8_t InformationPaneSwitch(uint8_t paneOn, int32_t mode) {
  return paneOn == 0 ? uint8_t(0) : IsThreePaneMode(mode) ? uint8_t(1) : uint8_t(100);
}

inline constexpr int kMaxBins = 512;  // entries of binPresent; at most 511 bins are taken

struct DatasetState {
  // ---- records ----
  AcquisitionRecord acqRecord{};
  ReconstructionRecord recRecord{};
  DatasetInfo dsInfoOrig{};

  // ---- images and palette ----
  std::unique_ptr<RgbQuad[]> pPalette;
  int32_t nPaletteEntries = 0;
  uint8_t imageMakerInfo[80] = {};
  uint16_t imageMakerValue = 0;
  // The private tags of the TIFF image on show in 2D, which exports of it write again; empty for other
  // formats.
  TiffTagRecord imageTiffTags;

  // ---- names ----
  AnnotationBlock annotation;
  LOGFONT lfAnnotation{};  // the annotation's font record (annotation.font)
  int32_t iFileType = 0;   // ImageFileType
  int32_t iFileTypeOrig = 0;
  std::string sFileName;  // the open dataset's file
  std::unique_ptr<InterfileInfo> pInterfile;
  std::unique_ptr<F4fHeader> pRawHeader;

  // ---- the preferences in force for the open dataset ----
  int32_t iDownsampleMethod = 0;  // 0 in-plane only, else 3D averaging
  int16_t iRgbToGray = 0;         // non-zero shows colour (type 41) as grey (type 40)

  // ---- storage ----
  int32_t ViewingMode = kViewNone;
  MemManager memMain;                      // paged volume of the current bin
  MemManager memSecond;                    // paged full-resolution VOI
  std::unique_ptr<MemManager[]> pMemBins;  // the further bins
  int32_t nMemBins = 0;
  std::unique_ptr<MemManager[]> pMemBins2;
  int32_t nMemBins2 = 0;
  std::unique_ptr<VolumeBuffer> pVolume;
  int32_t bVolumeInRam = 0;
  int32_t b3DLoaded = 0;
  // The display slice buffers the views are cut into.
  std::unique_ptr<uint8_t[]> pSliceTRA;
  std::unique_ptr<uint8_t[]> pSliceCOR;
  std::unique_ptr<uint8_t[]> pSliceSAG;

  // ---- overlay ----
  uint8_t bOverlay = 0;
  std::unique_ptr<MemManager> pMemSecondary;
  std::unique_ptr<OverlaySetup> pOverlaySetup;
  std::unique_ptr<int32_t[]> pLayerColors;  // per layer: blue, green, red bytes
  int32_t nLayerColors = 0;
  std::unique_ptr<DatasetInfo> pDsInfoSecondary;
  std::array<std::string, 8> sSecondaryNames;
  std::array<std::string, 8> sChannelLabels;

  // ---- VOI geometry at full resolution ----
  int32_t iVoiWidth = 0, iVoiHeight = 0;
  int32_t iVoiOriginX = 0, iVoiOriginY = 0, iVoiOriginZ = 0;
  int32_t iVoiDepth = 0, iVoiSlicesLoaded = 0;

  // ---- geometry ----
  BitmapInfoHeader imgInfo{};  // the dataset's first image
  int32_t iSlicesLoaded = 0;
  int32_t iResizeX = 1, iResizeY = 1, iResizeZ = 1;
  float fPixelSize2DX = 1.0f, fPixelSize2DY = 1.0f;
  int32_t iWidth2D = 0, iHeight2D = 0;
  float fPixelSizeX = 0, fPixelSizeY = 0, fPixelSizeZ = 0;  // micrometres, -1 unknown
  int32_t iSrcWidth = 0, iSrcHeight = 0;
  int32_t iVolWidth = 0, iVolHeight = 0;
  int32_t iNrSlice = 0;

  // ---- bins and the series ----
  uint16_t nBins = 1;
  uint16_t nBinsTotal = 1;
  uint8_t nBinKind = 0;  // SequenceNameStyle; 0 until counted
  uint8_t nSeqDigits = 4;
  std::array<uint16_t, kMaxBins> binPresent{};
  int32_t iSeqFirst = 0, iSeqStep = 0, iSeqCount = 0;

  // ---- values ----
  std::unique_ptr<uint32_t[]> pHistogram3D;  // kHistogramBins counts
  std::unique_ptr<uint32_t[]> pHistogram2D;
  uint8_t bRgbVolume = 0;
  uint8_t bMultiSlice = 0;
  float fDataMin = 0, fDataMax = 0;  // value range of floating-point data

  // Samples that convert to attenuation through the reconstruction record's range: single images, cross
  // sections, and float TIFF series, whose range is the data range found at opening as an f4f series'.
  bool ConvertsToAttenuation() const {
    const int32_t type = dsInfoOrig.iDatasetType;
    return type == kDatasetSingleImage || type == kDatasetFloatTiff || IsCrossSectionType(type);
  }
  // A series of 32-bit float TIFF images, read into 16 bits through the data range.
  bool ReadsFloatTiff() const {
    return imgInfo.biBitCount == 32 && dsInfoOrig.iDatasetType == kDatasetFloatTiff &&
           (iFileTypeOrig == kFileTif || iFileTypeOrig == kFileIif);
  }
  // The 3D load stores 16-bit samples: 16-bit images, and 32-bit grey ones (float and raw data, read
  // through the data range); colour stays 8-bit.
  bool LoadsSixteenBit() const {
    const int32_t bits = imgInfo.biBitCount, type = dsInfoOrig.iDatasetType;
    return bits == 16 || (bits == 32 && type != kDatasetColourShownGrey && type != kDatasetColour);
  }
  // Float and raw data whose samples, as the loads read them (16 bits, or 8), are the data range mapped
  // onto their full scale: float files, and raw volumes of signed, 32-bit or float values (unsigned 8-
  // and 16-bit raw samples are read as they are stored).
  bool MapsThroughDataRange() const;
};
