// LoadDatasetInto3D and LoadBin: the open dataset's 3D storage chosen, allocated and filled by the
// reader threads.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/prompts.h"

namespace {

// A refusal that ends the load; the reasons are in the load's messages.
struct LoadRefused {};

// What the format of the series allows: the row alignment of its pages, or a refusal text.
struct FormatCheck {
  // Row alignment of the pages made for the series: 4 for BMP, JPEG, PNG and unknown types, 1
  // (packed rows) for TIFF, float, HDR and DICOM.
  int32_t alignment = 4;
  const char* refusal = nullptr;
};

// Checks the bit depth against the list for the file type; HDR and DICOM accept any depth, and an
// unknown type is always refused.
FormatCheck CheckFormat(int32_t fileType, int32_t bits) {
  const auto among = [bits](std::initializer_list<int32_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), bits) != allowed.end();
  };
  switch (fileType) {
    case kFileBmp:
      return {4, among({8, 24}) ? nullptr : "Invalid BMP data (not a 8-bit/24-bit BMP)!"};
    case kFileTif:
    case kFileIif:
      return {1, among({8, 16, 24, 32}) ? nullptr : "Invalid TIFF file (not a 8/16/24/32-bit TIFF)!"};
    case kFileJpg:
      return {4, among({8, 24, 32}) ? nullptr : "Invalid JPEG file (not a 8/24/32-bit JPEG)!"};
    case kFilePng:
      return {4, among({8, 24, 32}) ? nullptr : "Invalid PNG file (not a 8/24/32-bit PNG)!"};
    case kFileF4f:
      return {1, bits == 32 ? nullptr : "Invalid float file (32-bit pixel required)!"};
    case kFileHdr:
      return {1, nullptr};
    case kFileDcm:
      // The DICOM reader writes packed rows for the source width: pages must not pad them.
      return {1, nullptr};
    default:
      return {4, "Invalid data type! Only *.bmp, *.tif, *.dcm, *.jpg and *png are accepted."};
  }
}

// Fills a one-number format into a 300-byte buffer, so a longer text is cut short.
std::string Megabytes(const char* format, double megabytes) {
  char text[300];
  std::snprintf(text, sizeof text, format, megabytes);
  return text;
}

// Why paged storage could not be made. A full disk (or no reason known) gets the advice to free `megabytes`;
// any other failure (a file-size limit, a folder that refuses new files) names the system's reason
// instead, since no free space would mend it. `plural` for the files of several bins.
std::string PagesRefused(int error, double megabytes, bool plural) {
  // Example: ENOSPC with 50 MB gives the advice to free 50.00 MB, while a permission error gives
  // the system's text for that error.
  if (error == 0 || error == ENOSPC || error == EDQUOT)
    return Megabytes(plural ? "Failed to allocate temporary files. Try to get at least %6.2f MB free space or reduce "
                              "data size"
                            : "Failed to allocate temporary file. Try to get at least %6.2f MB free space or reduce "
                              "data size",
                     megabytes);
  return platform::FormatC("Failed to allocate temporary %s of %.2f MB.\nPossible reason: %s.",
                           plural ? "files" : "file", megabytes, platform::SystemErrorText(error).c_str());
}

// A pixel size typed by the user: a positive finite number, else 1.
float TypedPixelSize(const std::string& text) {
  const double value = platform::ParseDecimal(text);
  // The upper bound keeps the float conversion finite; NaN, infinity, zero, negatives and
  // unparsable text all give 1.
  return std::isfinite(value) && value > 0 && value < 3.0e38 ? float(value) : 1.0f;
}

std::string ThreeDecimals(const char* format, float value) {
  char text[100];
  std::snprintf(text, sizeof text, format, double(value));
  return text;
}

// The geometry of the volume being loaded, as the load's steps work it out.
struct LoadGeometry {
  bool colour = false;
  // 2 for 16-bit series, else 1; overlays are always 1.
  int32_t sampleBytes = 1;
  // Width times 3 for colour, divided by iResizeX once down-sampling is applied.
  int32_t rowLength = 0;  // samples per row
  int32_t rows = 0;
  int32_t width = 0, height = 0;
  int32_t alignment = 4;
  bool tilted = false;
  bool multiSlice = false;
  // A value of -1 or any other non-positive value means the pixel size is unknown; sizes are in
  // microns.
  float sizeX = -1, sizeY = -1, sizeZ = -1;
  // Example: 2 bytes, 1 bin, 512 rows of 512 samples and 100 slices give 2*512*512*100/1048576 =
  // 50 MB.
  double Megabytes(int32_t bytesPerSample, int32_t slices, int32_t bins = 1) const {
    return double(bytesPerSample) * bins * double(rows) * double(rowLength) * double(slices) / 1024.0 / 1024.0;
  }
};


const char* kRotationNote = "\n(Current rotation will be reset.)";

// Asks whether to go on with pages; Cancel ends the load with the question as its reason.
void AskForDisk(CPallaskopDoc& doc, std::string question, bool tilted, std::string& messages) {
  // Going on with pages resets a tilted view, so the question says so before the user chooses.
  if (tilted) question += kRotationNote;
  if (platform::MessageBox(question, "Attention!", platform::MsgButtons::kOkCancel) != platform::kIdOk) {
    messages = question;
    throw LoadRefused{};
  }
  if (tilted) MutableView(doc).orient.ResetFrame();
}

// Any previous volume is dropped first, so a false result leaves bVolumeInRam at 0 and the caller
// falls back to pages.
bool LoadVolumeInMemory(CPallaskopDoc& doc, const LoadGeometry& g, int32_t channels) {
  DatasetState& ds = MutableDataset(doc);
  ds.pVolume.reset();
  ds.bVolumeInRam = 0;
  // The estimate allows 8 extra bytes per row for the memory check.
  const uint64_t bytes = uint64_t(g.rowLength + 8) * uint64_t(g.rows) * uint64_t(ds.iNrSlice);
  if (!doc.MemoryAllows(bytes)) return false;
  auto volume = std::make_unique<VolumeBuffer>();
  const int32_t width = g.rowLength / channels;
  // A volume that comes back with fewer planes than iNrSlice counts as a failure; the partial
  // buffer is freed with `volume`.
  if (!volume->AllocateVolume(ds.iNrSlice, width, g.rows, g.alignment, 0, 0, 0, width, g.rows, ds.iNrSlice,
                              uint8_t(channels)) ||
      volume->m_depth != ds.iNrSlice)
    return false;
  ds.pVolume = std::move(volume);
  ds.bVolumeInRam = 1;
  return true;
}

void InitPages(CPallaskopDoc& doc, MemManager& pages, const LoadGeometry& g, int32_t bytesPerSample) {
  const std::string& folder = doc.Prefs().sTempDir;
  // One page per slice; on failure the manager is closed before the refusal is thrown.
  if (pages.InitMemManager(doc.Dataset().iNrSlice, {g.rowLength, g.rows}, g.alignment, bytesPerSample, folder)) return;
  pages.CloseMapping();  // a failed manager keeps no pages that a reader could take for real ones
  throw LoadRefused{};
}

void ChooseStorage(CPallaskopDoc& doc, LoadGeometry& g, std::string& messages) {
  DatasetState& ds = MutableDataset(doc);
  // A tilted view also asks for memory, so a refusal of memory is followed by the rotation note in
  // AskForDisk.
  const bool wantMemory = doc.Prefs().bKeepInMemory || g.tilted;
  // Overlays are stored as 3 one-byte channels in packed rows.
  if (ds.bOverlay && ds.pOverlaySetup) {
    g.alignment = 1;
    if (wantMemory && !LoadVolumeInMemory(doc, g, 3))
      AskForDisk(doc,
                 Megabytes("Failed to allocate %6.2f MB memory to store 3D data.\nDo you want to continue using disk "
                           "instead as buffer?",
                           g.Megabytes(1, ds.iNrSlice)),
                 g.tilted, messages);
    const std::string& folder = doc.Prefs().sTempDir;
    if (!ds.bVolumeInRam && !ds.memMain.InitMemManager(ds.iNrSlice, {g.rowLength, g.rows}, 1, 1, folder)) {
      ds.memMain.CloseMapping();
      messages = PagesRefused(ds.memMain.FailureError(), g.Megabytes(1, ds.iNrSlice), false);
      throw LoadRefused{};
    }
    return;
  }
  // Several bins always go to pages: bin 0 in memMain and bin b in pMemBins[b-1]; a wish for
  // memory only triggers the question.
  if (ds.nBins > 1) {
    if (wantMemory)
      AskForDisk(doc, "Loading full 3D image into memory is not yet available for multi-bin data!\nContinue using disk "
                      "instead as buffer ", g.tilted, messages);
    // The bin array is replaced only when it is missing or too short, so a longer one from an
    // earlier load is kept.
    if (!ds.pMemBins || ds.nMemBins < ds.nBins - 1) {
      ds.pMemBins = std::make_unique<MemManager[]>(size_t(ds.nBins - 1));
      ds.nMemBins = ds.nBins - 1;
    }
    // Tracks the manager being set up, so the message reports the error of the one that actually
    // failed.
    MemManager* failed = &ds.memMain;
    try {
      InitPages(doc, ds.memMain, g, g.sampleBytes);
      for (int32_t b = 1; b < ds.nBins; ++b) InitPages(doc, *(failed = &ds.pMemBins[b - 1]), g, g.sampleBytes);
    } catch (const LoadRefused&) {
      messages = PagesRefused(failed->FailureError(), g.Megabytes(g.sampleBytes, ds.iNrSlice, ds.nBins), true);
      throw;
    }
    return;
  }
  if (wantMemory && !LoadVolumeInMemory(doc, g, g.colour ? 3 : 1))
    AskForDisk(doc,
               Megabytes("Failed to allocate %6.2f MB memory.\nDo you want to continue using disk instead as buffer?",
                         g.Megabytes(1, ds.iNrSlice)),
               g.tilted, messages);
  // Reached with bVolumeInRam 0 either because memory was not wanted or because the user accepted
  // pages.
  if (ds.bVolumeInRam) return;
  try {
    InitPages(doc, ds.memMain, g, g.sampleBytes);
  } catch (const LoadRefused&) {
    messages = PagesRefused(ds.memMain.FailureError(), g.Megabytes(g.sampleBytes, ds.iNrSlice), false);
    throw;
  }
}

// Asks for the pixel sizes the file does not give. Only the unknown ones become 1 on Cancel.
void AskPixelSizes(LoadGeometry& g) {
  platform::ValuePromptRequest ask;
  ask.caption = platform::kValuePromptCaption;
  ask.message = "The pixel-sizes are unknown. Please fill in accordingly ";
  // Known sizes are shown as they are; unknown ones are shown as 1.
  const float shownX = g.sizeX > 0 ? g.sizeX : 1.0f, shownY = g.sizeY > 0 ? g.sizeY : 1.0f;
  ask.showValue[0] = ask.showValue[1] = true;
  ask.label[0] = ThreeDecimals("X pixel-size in micron (%.3f): ", shownX);
  ask.label[1] = ThreeDecimals("Y pixel-size in micron (%.3f): ", shownY);
  ask.value[0] = ThreeDecimals("%.3f", shownX);
  ask.value[1] = ThreeDecimals("%.3f", shownY);
  // On OK both sizes are replaced by the typed values, including any that the file already gave.
  if (platform::AskValues(ask) == platform::kIdOk) {
    g.sizeX = TypedPixelSize(ask.value[0]);
    g.sizeY = TypedPixelSize(ask.value[1]);
    return;
  }
  if (!(g.sizeX > 0)) g.sizeX = 1.0f;
  if (!(g.sizeY > 0)) g.sizeY = 1.0f;
}



// Steps 3 to 11 of a load: the series, its layout, palette, pixel sizes and format.
LoadGeometry DescribeVolume(CPallaskopDoc& doc, std::string& messages) {
  DatasetState& ds = MutableDataset(doc);
  ColourTable colours;
  // A grey ramp: when the sequence comes from dsInfoOrig, the file is not read again, and a
  // palette is copied from this ramp.
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  // The file is read only when the dataset info lacks a usable series (fewer than 2 frames or a
  // step below 1).
  if (ds.dsInfoOrig.nFrames < 2 || ds.dsInfoOrig.iSeqStep < 1) {
    if (!doc.ReadImageFileInfo(ds.sFileName, messages, &ds.imgInfo, &ds.iSeqCount, &ds.iSeqFirst, &ds.iSeqStep,
                               &colours, nullptr, nullptr, nullptr, int8_t(ds.nSeqDigits), 100))
      throw LoadRefused{};
  } else {
    ds.iSeqCount = ds.dsInfoOrig.iTotalSeq;
    ds.iSeqFirst = ds.dsInfoOrig.iFirstSeq;
    ds.iSeqStep = ds.dsInfoOrig.iSeqStep;
  }
  LoadGeometry g;
  const int32_t bits = ds.imgInfo.biBitCount, type = ds.dsInfoOrig.iDatasetType;
  g.colour = bits == 24 || type == kDatasetColour;
  g.sampleBytes = ds.LoadsSixteenBit() ? 2 : 1;
  if (ds.bOverlay) {
    g.colour = true;
    g.sampleBytes = 1;
  } else if (g.colour) {
    // Colour is loaded at full width: a row of 3 x width samples does not divide into blocks.
    ds.iResizeX = ds.iResizeY = 1;
  }
  g.width = ds.imgInfo.biWidth;
  g.height = std::abs(ds.imgInfo.biHeight);
  g.rowLength = g.width * (g.colour ? 3 : 1);
  g.rows = g.height;
  // An empty or inverted window becomes the full range of the sample size.
  if (!g.colour && doc.View().fWindowLow >= doc.View().fWindowHigh) {
    MutableView(doc).fWindowLow = 0;
    MutableView(doc).fWindowHigh = g.sampleBytes == 2 ? 65535.0f : 255.0f;
  }
  ds.pPalette.reset();
  ds.nPaletteEntries = 0;
  if (!g.colour && ds.imgInfo.biClrUsed > 0) {
    // The palette is capped at the colour table's size, whatever biClrUsed says.
    const size_t n = std::min<size_t>(ds.imgInfo.biClrUsed, colours.size());
    ds.pPalette = std::make_unique<RgbQuad[]>(n);
    std::copy_n(colours.begin(), n, ds.pPalette.get());
    ds.nPaletteEntries = int32_t(n);
  }
  // Pixels per metre to microns: for example, 20000 per metre gives 1e6/20000 = 50 µm.
  g.sizeX = ds.imgInfo.biXPelsPerMeter >= 1 ? 1e6f / float(ds.imgInfo.biXPelsPerMeter) : -1.0f;
  g.sizeY = ds.imgInfo.biYPelsPerMeter >= 1 ? 1e6f / float(ds.imgInfo.biYPelsPerMeter) : -1.0f;
  ds.iSrcWidth = g.width;
  ds.iSrcHeight = g.height;
  // For colour without bRgb3D, a missing size is borrowed from the other axis, or both become 1,
  // so the user is never asked.
  if (g.colour && !doc.Prefs().bRgb3D) {
    if (!(g.sizeX > 0)) g.sizeX = g.sizeY;
    if (!(g.sizeY > 0)) g.sizeY = g.sizeX;
    if (!(g.sizeX > 0)) g.sizeX = g.sizeY = 1.0f;
  }
  if (!(g.sizeX > 0) || !(g.sizeY > 0)) AskPixelSizes(g);
  ds.iNrSlice = ds.iSeqCount;
  // Uses the source sizes before down-sampling: for example, a step of 2 with sizes 5 and 6 gives
  // 10.
  g.sizeZ = float(ds.iSeqStep) * std::min(g.sizeX, g.sizeY);
  if (ds.iResizeX > 1 || ds.iResizeY > 1 || ds.iResizeZ > 1) {
    // Example: 100 slices with iResizeZ 3 give 33 planes; integer division drops the remainder,
    // and there is at least 1 plane.
    ds.iNrSlice = std::max(ds.iSeqCount / std::max(ds.iResizeZ, 1), 1);
    g.rowLength /= std::max(ds.iResizeX, 1);
    g.rows /= std::max(ds.iResizeY, 1);
    g.width /= std::max(ds.iResizeX, 1);
    g.height /= std::max(ds.iResizeY, 1);
  }
  g.multiSlice = ds.iNrSlice > 1;
  const FormatCheck format = CheckFormat(ds.iFileTypeOrig, bits);
  if (format.refusal) {
    messages = format.refusal;
    throw LoadRefused{};
  }
  g.alignment = format.alignment;
  // True when the view's z axis is not along z within 1e-6.
  g.tilted = std::fabs(doc.View().orient.zAxis.z - 1.0f) >= 1e-6f;
  return g;
}

// Step 14 for several bins: every bin in turn; a short bin ends the loop, and only the bins loaded in
// full stay selectable.
int32_t ReadBins(CPallaskopDoc& doc, int32_t last) {
  int32_t result = 0;
  // Only the first bin's count is returned, and the loop stops at the first short bin.
  for (int32_t bin = 0; bin < doc.Dataset().nBins; ++bin) {
    const int32_t count = doc.ReadVolumeParallel(0, last, 1, bin);
    if (bin == 0) result = count;
    if (count < doc.Dataset().iNrSlice) {
      // A short bin 0 still keeps one bin; a short bin 3 keeps bins 0 to 2 (nBins 3).
      MutableDataset(doc).nBins = uint16_t(std::max(bin, 1));
      break;
    }
  }
  // Keeps the current frame on a bin that is still loaded.
  MutableView(doc).iCurFrame = std::clamp(MutableView(doc).iCurFrame, 0, doc.Dataset().nBins - 1);
  return result;
}

void ScaleVolume(VolumeBuffer& volume, const CPallaskopDoc& doc) {
  // Scales from the down-sampling factors and pixel sizes, with x as the reference; dividing by
  // 1000 turns microns into millimetres. Example: iResizeX 2 with 5 µm gives 0.01.
  const float x = float(doc.Dataset().iResizeX) * doc.Dataset().fPixelSizeX;
  volume.m_pixelSize = x / 1000.0f;
  volume.m_ratioYX = float(doc.Dataset().iResizeY) * doc.Dataset().fPixelSizeY / x;
  volume.m_ratioZX = float(doc.Dataset().iResizeZ) * doc.Dataset().fPixelSizeZ / x;
}

}  // namespace

int32_t CPallaskopDoc::LoadDatasetInto3D() {
  std::string messages;
  int32_t loaded = 0;
  try {
    // A load cannot start while reader threads from another load are still running.
    if (WorkerBusy.load() != 0) {
      messages = "It is already busy reading.";
      throw LoadRefused{};
    }
    // The old storage and series counters are reset before DescribeVolume reads or replaces them.
    memMain.CloseMapping();
    pVolume.reset();
    bVolumeInRam = 0;
    iSeqFirst = iSeqStep = 0;
    iSeqCount = 1;
    iSlicesLoaded = 0;
    iNrSlice = 1;
    LoadGeometry g = DescribeVolume(*this, messages);
    ChooseStorage(*this, g, messages);
    pHistogram3D.reset();
    // A 3D histogram is kept only for 16-bit data on pages.
    if (g.sampleBytes == 2 && !bVolumeInRam) pHistogram3D = std::make_unique<uint32_t[]>(kHistogramBins);
    bRgbVolume = g.colour ? 1 : 0;
    // The last source index that fills whole z blocks: 33 planes with iResizeZ 3 give 98.
    const int32_t last = iNrSlice * std::max(iResizeZ, 1) - 1;
    loaded = nBins > 1 ? ReadBins(*this, last) : ReadVolumeParallel(0, last, 1, 255);
    iSlicesLoaded = loaded;
    // Set before ScaleVolume, which reads them from the dataset.
    fPixelSizeX = g.sizeX;
    fPixelSizeY = g.sizeY;
    fPixelSizeZ = g.sizeZ;
    if (bVolumeInRam && pVolume) ScaleVolume(*pVolume, *this);
    b3DLoaded = 1;
    SetLoadRange(g.width, g.height, loaded, g.sampleBytes, g.multiSlice, g.colour);
    return loaded;
  } catch (...) {
    const std::string text = messages.empty() ? "Failed loading: unspecified error!" : "failed loading: " + messages;
    openFailureText_ += "\n" + text;
    platform::MessageBox(text, "Error!");
    return loaded;
  }
}

void CPallaskopDoc::SetLoadRange(int32_t width, int32_t height, int32_t slices, int32_t /*bytesPerSample*/,
                                 int32_t multiSlice, int32_t rgb) {
  iVolWidth = width;
  iVolHeight = height;
  iSlicesLoaded = slices;
  bMultiSlice = multiSlice ? 1 : 0;
  bRgbVolume = rgb ? 1 : 0;
  iVoiWidth = width;
  iVoiHeight = height;
  // The volume of interest starts as the whole volume, with none of its slices loaded yet.
  iVoiDepth = iNrSlice;
  iVoiSlicesLoaded = 0;
}

int32_t CPallaskopDoc::LoadBin(int32_t bin) {
  if (ViewingMode != kView3DVoi || !b3DLoaded || bin < 0 || bin >= nBins) return 0;
  // Bins above 0 use their own manager from pMemBins2 when that array covers them; bin 0 and any
  // bin outside it share memSecond.
  MemManager* target = bin > 0 && pMemBins2 && bin - 1 < nMemBins2 ? &pMemBins2[bin - 1] : &memSecond;
  try {
    // Pages are made again only when too few exist, with memMain's alignment and pixel size so
    // that they match the main volume.
    if (target->PageCount() < iVoiDepth &&
        !target->InitMemManager(iVoiDepth, {iVoiWidth, iVoiHeight}, memMain.Alignment(), memMain.BytesPerPixel(),
                                sTempDir)) {
      target->CloseMapping();
      return 0;
    }
    const int32_t count = ReadVolumeParallel(iVoiOriginZ, iVoiOriginZ + iVoiDepth - 1, 1, bin);
    // A read that returns nothing releases the pages, so the caller does not see stale data.
    if (count == 0) target->CloseMapping();
    return count;
  } catch (...) {
    return 0;
  }
}
