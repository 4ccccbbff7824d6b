// LoadSliceImage: one image of the dataset in the 2D pane. The file is found for a sequence number and
// a bin (stepping to the next existing one when asked), checked against the dataset's first image,
// read into the pane's display bitmap and source image, turned by the in-plane rotation, and 16-bit
// data is mapped through the display window into the display bytes while its histogram is counted.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "document/view_rotation.h"
#include "formats/display_bitmap.h"
#include "formats/io_errors.h"
#include "formats/tiff.h"
#include "imaging/image.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/open_for_reading.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

struct LoadFailure {};

// The file an image lives in, and what its name says about bins.
struct SliceName {
  std::string path;
  int32_t X = -1;               // the sequence number of the dataset's current name
  uint16_t binIndex = 0, binCount = 0;
  SequenceNameStyle style = kNamePlain;
  bool binned = false;
  bool perFileNamed = false;    // the name was built from a prefix and a number (the search may step it)
};

bool IsGammaPalette(int32_t colorType) { return colorType == 20 || colorType == 21; }

// Copies packed rows into the bitmap's padded rows. Both keep the bottom row first, as the readers
// deliver it.
void CopyIntoBitmap(CDib& dib, const uint8_t* rows, int32_t rowBytes, int32_t height) {
  const uint32_t stride = dib.GetRowBytes();
  uint8_t* pixels = dib.Pixels();
  if (!pixels || stride < uint32_t(rowBytes)) return;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(pixels + size_t(y) * stride, rows + size_t(y) * size_t(rowBytes), size_t(rowBytes));
}

}  // namespace

class SliceLoader2D {
 public:
  SliceLoader2D(CPallaskopDoc& doc, std::string& messages) : doc_(doc), messages_(messages) {}

  int32_t Run(int32_t seq, int32_t step, int32_t stepBins, int32_t bin, int32_t setPixelSize) {
    if (bin < 0) bin = doc_.View().iCurFrame;
    const double theta = IsFrameTilted(doc_.View().orient) ? 0 : InPlaneTheta(doc_.View().orient);
    angle_ = -theta;
    const int32_t countOnEntry = doc_.Dataset().nBinsTotal;
    SliceName name = ResolveName(seq, bin, step);
    if (name.perFileNamed) Search(name, seq, bin, step, stepBins);
    if (!ReadHeader(name.path)) return 0;
    CheckConsistency(name.path);
    FitSize();
    if (!ChooseFormat()) return 0;
    PreparePane(bin, setPixelSize);
    if (!ReadPixels(name.path, seq)) return 0;
    ShowDisplay(seq);
    // Success: the header details, the image and the bin shown.
    std::memcpy(MutableDataset(doc_).imageMakerInfo, &maker_,
                std::min(sizeof maker_, sizeof MutableDataset(doc_).imageMakerInfo));
    MutableDataset(doc_).imageMakerValue = tagF003_;
    MutableDataset(doc_).imageTiffTags = TiffTagsOf(name.path);
    MutableView(doc_).iCurSeq = seq;
    const int32_t count = name.perFileNamed && name.binned ? (name.binCount < 10000 ? name.binCount : 1) : countOnEntry;
    if (bin >= 0 && bin < count) {
      const bool changed = bin != doc_.View().iCurFrame;
      MutableDataset(doc_).nBinsTotal = uint16_t(count);
      MutableView(doc_).iCurFrame = bin;
      if (doc_.Prefs().bShowRefShadow && changed) doc_.LoadSprImage(0);
    }
    return 1;
  }

 private:
  int8_t Digits() const { return int8_t(doc_.Dataset().nSeqDigits); }
  bool IsInterfile() const { return doc_.Dataset().pInterfile != nullptr; }

  SliceName ResolveName(int32_t& seq, int32_t& bin, int32_t step) {
    SliceName name;
    name.path = doc_.Dataset().sFileName;
    if (IsInterfile())
      name.path = InterfileDataPath(doc_.Dataset().sFileName, *doc_.Dataset().pInterfile);
    else
      name.X = GetSequenceNumber(name.path, &name.binIndex, &name.binCount, &name.style, Digits());
    name.binned = doc_.Dataset().nBins > 1 && doc_.Dataset().binPresent[1] != 0 && doc_.Dataset().nBinsTotal > 1;
    // With one bin taken the file read is always in the dataset file's own bin, whatever bin was asked
    // (bin 0 may not exist): that is the bin shown, and the one the title names.
    if (!name.binned) {
      bin = name.binIndex;
      name.binIndex = name.binCount = 0, name.style = kNamePlain;
    } else {
      MutableDataset(doc_).nBinKind = uint8_t(name.style);
    }

    const DatasetInfo& info = doc_.Dataset().dsInfoOrig;
    if (info.nFrames > 1) {
      seq = seq < 0 ? info.iFirstSeq : SnapToFrames(seq, step);
      return name;
    }
    // A raw volume of one image, or of one data file per image: the current image is the first one.
    if (IsInterfile()) {
      if (seq < 0) seq = info.iFirstSeq;
      name.path = InterfileImagePath(doc_.Dataset().sFileName, *doc_.Dataset().pInterfile, seq);
      return name;
    }
    if (seq < 0) {
      seq = name.X;
      if (name.binned && name.X >= 0) {
        MutableDataset(doc_).nBinsTotal = name.binCount < 10000 ? name.binCount : 1;
        bin = name.binCount < 10000 && name.binIndex < 10000 ? name.binIndex : 0;
      } else if (name.binned) {
        MutableDataset(doc_).nBinsTotal = 1;
        bin = 0;
      }
      return name;
    }
    if (name.X < 0) return name;
    std::string prefix = StripSequenceAndExt(name.path, 0, Digits());
    const std::string ext = GetFileExt(name.path);
    if (doc_.Dataset().nBinsTotal > 1 && name.binCount > 0 && name.binCount < 65535 &&
        doc_.View().iCurFrame < name.binCount) {
      const int32_t wanted = bin < 0 ? name.binIndex : bin;
      const std::string withBin =
          BuildSequenceFileName(prefix, ext, name.X, name.style, uint16_t(wanted), name.binCount, Digits());
      if (!withBin.empty()) prefix = StripSequenceAndExt(withBin, 0, Digits());
    }
    name.path = BuildSequenceFileName(prefix, ext, seq, kNamePlain, 0, 0, Digits());
    name.perFileNamed = true;
    return name;
  }

  // Frames of one file: a number off the grid first + k x step (or outside the frames) moves to the
  // next grid number in the direction asked; the clamp keeps it among the frames.
  int32_t SnapToFrames(int32_t seq, int32_t step) const {
    const DatasetInfo& info = doc_.Dataset().dsInfoOrig;
    const int64_t first = info.iFirstSeq, S = std::max(info.iSeqStep, 1), N = std::max(info.iTotalSeq, 1);
    const int64_t offset = int64_t{seq} - first;
    const int64_t k = offset >= 0 ? offset / S : -((-offset + S - 1) / S);  // floor
    int64_t snapped = seq;
    if (offset % S != 0 || k < 0 || k >= N) {
      if (step > 0) snapped = first + S * (k + 1);
      else if (step < 0) snapped = first + S * (k - 1);
    }
    return int32_t(std::clamp(snapped, first, first + S * (N - 1)));
  }

  // Steps through numbers or bins while the file is missing; ends at the second wrap.
  void Search(SliceName& name, int32_t& seq, int32_t& bin, int32_t step, int32_t stepBins) {
    const DatasetInfo& info = doc_.Dataset().dsInfoOrig;
    const bool byBins = stepBins && doc_.Dataset().nBinsTotal > 1;
    if (name.X < 0 || step == 0 || !(info.iMaxSeq - info.iMinSeq >= 1 || byBins)) return;
    const std::string ext = GetFileExt(name.path);
    const int64_t S = std::max(info.iSeqStep, 1);
    int32_t wraps = 0;
    for (int32_t round = 0; round < 1000000 && wraps < 2; ++round) {
      if (const auto found = platform::FindExistingNoCase(name.path)) {
        name.path = *found;
        return;
      }
      const std::string prefix = StripSequenceAndExt(name.path, 0, Digits());
      if (byBins) {
        bin += step > 0 ? 1 : -1;
        if (bin >= name.binCount) bin = 0, ++wraps;
        if (bin < 0) bin = std::max<int32_t>(name.binCount - 1, 0), ++wraps;
        const std::string rebuilt =
            BuildSequenceFileName(prefix, ext, seq, name.style, uint16_t(bin), name.binCount, Digits());
        if (!rebuilt.empty()) name.path = rebuilt;
        continue;
      }
      int64_t next = int64_t{seq} + (step > 0 ? S : -S);
      if (S > 1)
        next = info.iFirstSeq + S * platform::FloatToInt<int64_t>(double(next - info.iFirstSeq) / double(S) + 0.5);
      if (next > info.iMaxSeq) next = info.iMinSeq, ++wraps;
      if (next < info.iMinSeq) next = info.iMaxSeq, ++wraps;
      seq = int32_t(next);
      name.path = BuildSequenceFileName(prefix, ext, seq, kNamePlain, 0, 0, Digits());
    }
  }

  bool ReadHeader(const std::string& path) {
    headerName_ = IsInterfile() || path.size() <= 3 ? doc_.Dataset().sFileName : path;
    std::string reasons;
    if (!doc_.ReadImageFileInfo(headerName_, reasons, &header_, nullptr, nullptr, nullptr, &colours_, &maker_, nullptr,
                                &tagF003_, Digits(), 100)) {
      messages_ += platform::FormatC("Failed to obtain info from: \n %s. ", headerName_.c_str());
      return false;
    }
    return true;
  }

  void CheckConsistency(const std::string& path) {
    DatasetInfo& info = MutableDataset(doc_).dsInfoOrig;
    if (info.iInconsistent != 0 || platform::EqualsNoCase(path, doc_.Dataset().sFileName)) return;
    std::string found;
    if (header_.biWidth != doc_.Dataset().imgInfo.biWidth || header_.biHeight != doc_.Dataset().imgInfo.biHeight)
      found = "Variable dimension";
    if (header_.biBitCount != doc_.Dataset().imgInfo.biBitCount)
      found += platform::FormatC("%sDifferent image nature(bits)", found.empty() ? "" : "; ");
    if (found.empty()) return;
    platform::MessageBox(platform::FormatC("Inconsistency detected: \n%s.\n 3D view option will be disabled.  ",
                                           found.c_str()),
                         "Attention!");
    info.iInconsistent = 1;
    info.iDatasetType = 50;
  }

  void FitSize() {
    const DatasetInfo& info = doc_.Dataset().dsInfoOrig;
    const bool sizeChanged = header_.biWidth != doc_.Dataset().iWidth2D || header_.biHeight != doc_.Dataset().iHeight2D;
    if (info.iInconsistent != 0 && info.iDatasetType == 50 && sizeChanged) {
      MutableDataset(doc_).imgInfo = header_;
      if (doc_.Host()) doc_.ShowDisplayChange(kDisplayLayout);
    }
    MutableDataset(doc_).iWidth2D = header_.biWidth;
    MutableDataset(doc_).iHeight2D = header_.biHeight;
  }

  bool ChooseFormat() {
    switch (header_.biBitCount) {
      case 8: bytes_ = 1, channels_ = 1; break;
      case 16: bytes_ = 2, channels_ = 1; break;
      case 24: bytes_ = 3, channels_ = 3; break;
      case 32:
        if (doc_.Dataset().dsInfoOrig.iDatasetType == 42)
          bytes_ = 4, channels_ = 1;
        else if (doc_.Dataset().dsInfoOrig.iDatasetType == 41 || doc_.Dataset().iFileTypeOrig <= 3)
          bytes_ = 3, channels_ = 3;
        else bytes_ = 2, channels_ = 1;
        break;
      default: return false;
    }
    if (channels_ == 3 && doc_.Dataset().iRgbToGray != 0) bytes_ = 1, channels_ = 1;  // the reader turns colour to grey
    return true;
  }

  void PreparePane(int32_t bin, int32_t setPixelSize) {
    const CountedHost& host = doc_.HostCalls();
    host->ClearImage(DocPane::k2D, true, true);
    dib_ = host->PaneImagesOf(DocPane::k2D).bitmap;
    const AcquisitionRecord& acq = doc_.Dataset().acqRecord;
    if (acq.scanDescription[0] != '\0') {
      const std::string& label = doc_.ChannelLabelOfGate(bin);  // in 2D the bin is the gate
      const uint32_t colour = uint32_t(acq.colourMark[2]) | uint32_t(acq.colourMark[1]) << 8 |
                              uint32_t(acq.colourMark[0]) << 16;
      host->SetOverlayTexts(DocPane::k2D, {{label, colour}});
    }
    if (setPixelSize) {
      MutableDataset(doc_).fPixelSize2DX =
          header_.biXPelsPerMeter > 0 ? float(1000000.0 / header_.biXPelsPerMeter) : 1.0f;
      MutableDataset(doc_).fPixelSize2DY =
          header_.biYPelsPerMeter > 0 ? float(1000000.0 / header_.biYPelsPerMeter) : 1.0f;
      host->SetPanePixelSize(DocPane::k2D, doc_.Dataset().fPixelSize2DX, doc_.Dataset().fPixelSize2DY, 0);
    }
    // Wide samples reach the display bytes through the window, which applies the gamma: the colour table
    // of a gamma palette then indexes them plainly, as the three views' tables do.
    const bool wide = bytes_ == 2 || bytes_ == 4;
    dib_->Create(ISize{doc_.Dataset().iWidth2D, doc_.Dataset().iHeight2D}, channels_ * 8,
                 ColorScaleType(doc_.View().iColorType), 0, 255, -1, -1, 50, wide ? 1 : 0, nullptr);
    dib_->SetPixelSize(doc_.Dataset().fPixelSize2DX / 1000.0, doc_.Dataset().fPixelSize2DY / 1000.0);
    MutableDataset(doc_).pHistogram2D.reset();
    withColours_ = bytes_ == 1 && channels_ == 1 && header_.biClrUsed == 256;
  }

  // The private tags of a TIFF image; none for other files (and for a TIFF whose tags cannot be read,
  // whose pixels were read all the same).
  TiffTagRecord TiffTagsOf(const std::string& path) const {
    TiffTagRecord record;
    const ImageFileType type = GetFileTypeIndex(path);
    if (!IsInterfile() && (type == kFileTif || type == kFileIif)) ReadTiffTagRecord(path.c_str(), record, nullptr);
    return record;
  }

  bool ReadPixels(const std::string& path, int32_t seq) {
    const CountedHost& host = doc_.HostCalls();
    const int32_t w = doc_.Dataset().iWidth2D, h = doc_.Dataset().iHeight2D;
    int32_t err = 0;
    bool ok = false;
    if (bytes_ == 4 || bytes_ == 2) {
      CImg16* held = host->NewPaneSource(DocPane::k2D, 16).source16;
      if (!held) throw LoadFailure{};
      CImg16& source = *held;
      source = CImg16(w, h, 1);
      if (source.IsEmpty()) throw LoadFailure{};
      uint8_t* out = reinterpret_cast<uint8_t*>(source.Row(0));
      // Float images are scaled into 16 bits by the data range of the whole series, as the 3D load
      // scales them: an image keeps its brightness beside the next.
      ok = doc_.ReadImageData(path.c_str(), 2, out, w, h, nullptr, nullptr, nullptr, &err, w * 2, seq, nullptr, 1, 0,
                              100) != 0;
      if (ok && std::fabs(angle_) > 0.001) source.RotateImage(angle_, 1, 1, 1.0f, false, nullptr, false);
    } else {
      // Straight into the display bitmap's rows, which keep the bottom row first as the readers do.
      uint8_t* pixels = dib_->Pixels();
      const int32_t rowBytes = w * channels_, stride = int32_t(dib_->GetRowBytes());
      if (!pixels) throw LoadFailure{};
      ok = doc_.ReadImageData(path.c_str(), channels_, pixels, w, h, withColours_ ? &colours_ : nullptr, nullptr,
                              nullptr, &err, stride, seq, nullptr, 1, 0, 100) != 0;
      if (ok) {
        if (std::fabs(angle_) > 0.001) {
          CImg8 image;
          image.AttachBuffer(pixels, ISize{rowBytes, h}, 4, nullptr, 0);
          image.RotateImage(angle_, 1, uint8_t(channels_), 1.0f, false, nullptr, false);
        }
        if (host->PaneStateOf(DocPane::k2D).keepsSource8) {
          CImg8* held = host->NewPaneSource(DocPane::k2D, 8).source8;
          if (!held) throw LoadFailure{};
          CImg8& source = *held;
          source = CImg8(rowBytes, h, 1);
          for (int32_t y = 0; y < h && !source.IsEmpty(); ++y)
            std::memcpy(source.Row(y), pixels + size_t(y) * size_t(stride), size_t(rowBytes));
          // A grey source is shown as it is: the pane's window spans all 8-bit values, with the gamma.
          if (channels_ == 1 && !source.IsEmpty()) host->ApplyContrast(DocPane::k2D, 0, 255, doc_.View().iGamma);
        }
        if (channels_ == 3) doc_.SetColorScale(-10, -1, -1, -1);
      }
    }
    if (!ok) {
      messages_ += platform::FormatC("\nFailed reading data from %s. ", path.c_str());
      messages_ += "\nPossible reason: " + platform::ReasonWithFileKind(IoErrorText(err), path) + " ";
    }
    return ok;
  }

  void ShowDisplay(int32_t seq) {
    const CountedHost& host = doc_.HostCalls();
    host->SetSliceIndex(DocPane::k2D, seq);
    if (withColours_) dib_->SetPalette(256, colours_.data());
    const int32_t gamma = IsGammaPalette(doc_.View().iColorType) ? doc_.View().iGamma : 50;
    dib_->SetColorMapType(ColorScaleType(doc_.View().iColorType));
    const ViewState& v = doc_.View();
    dib_->SetColorMap(v.iColorLow, v.iColorHigh, ColorScaleType(v.iColorType), gamma, nullptr);
    const bool wide = bytes_ == 2 || bytes_ == 4;
    if (doc_.View().fWindowLow >= doc_.View().fWindowHigh) {
      MutableView(doc_).fWindowLow = 0;
      MutableView(doc_).fWindowHigh = wide ? 65535.0f : 255.0f;
    }
    if (wide) ShowWideData();
    if (doc_.View().bSmoothOn) host->ApplyImageFilter(DocPane::k2D);
  }

  // 16-bit data: display bytes through the window and the histogram of the values.
  void ShowWideData() {
    MutableDataset(doc_).pHistogram2D = std::make_unique<uint32_t[]>(kHistogramBins);
    uint32_t* histogram = doc_.Dataset().pHistogram2D.get();
    if (IsGammaPalette(doc_.View().iColorType)) {
      doc_.SetIntensityWindow(doc_.View().fWindowLow, doc_.View().fWindowHigh, 1);
      return;
    }
    const CImg16* held = doc_.HostCalls()->PaneImagesOf(DocPane::k2D).source16;
    if (!held) return;
    const CImg16& source = *held;
    const int32_t w = source.m_width, h = source.m_height;
    std::vector<uint8_t> display(size_t(w) * size_t(h));
    const float low = std::max(doc_.View().fWindowLow, 0.0f), high = doc_.View().fWindowHigh;
    const bool fullRange = std::fabs(low) <= 1e-6f && std::fabs(high - 65535.0f) < 0.001f;
    const float factor = float(255.0 / (double(high) - double(low)));
    uint16_t smallest = 65535, largest = 0;
    for (int32_t y = 0; y < h; ++y) {
      const uint16_t* in = source.Row(y);
      uint8_t* out = display.data() + size_t(y) * size_t(w);
      for (int32_t x = 0; x < w; ++x) {
        const uint16_t v = in[x];
        if (v >= 2 && v <= 65528) ++histogram[v >> 8];
        if (fullRange) {
          out[x] = uint8_t(v >> 8);
          smallest = std::min(smallest, v), largest = std::max(largest, v);
        } else {
          out[x] = float(v) <= low ? 0 : float(v) >= high ? 255 : platform::FloatToInt<uint8_t>((float(v) - low) * factor);
        }
      }
    }
    CopyIntoBitmap(*dib_, display.data(), w, h);
    if (fullRange && largest < 512) doc_.SetIntensityWindow(float(smallest), float(largest), 0);
  }

  CPallaskopDoc& doc_;
  std::string& messages_;
  double angle_ = 0;
  std::string headerName_;
  BitmapInfoHeader header_{};
  ColourTable colours_{};
  MakerBlock maker_{};
  uint16_t tagF003_ = 0;
  int32_t bytes_ = 1, channels_ = 1;
  bool withColours_ = false;
  CDib* dib_ = nullptr;
};

int32_t CPallaskopDoc::LoadSliceImage(int32_t seq, std::string& messages, int32_t step, int32_t stepBins, int32_t bin,
                                      int32_t setPixelSize) {
  if (!HasView()) {
    messages += " Null pointer pView.";
    return 0;
  }
  try {
    return SliceLoader2D(*this, messages).Run(seq, step, stepBins, bin, setPixelSize);
  } catch (...) {
    messages += platform::FormatC("Unknown exception occurred while reading from %s. ", sFileName.c_str());
    return 0;
  }
}
