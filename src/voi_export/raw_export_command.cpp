#include "voi_export/raw_export_command.h"

#include <cstring>

#include "document/document_host.h"
#include "formats/display_bitmap.h"
#include "document/pallaskop_doc.h"
#include "document/save_sources.h"
#include "document/slice_source.h"
#include "imaging/paged_memory.h"
#include "imaging/volume_buffer.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "voi_export/model/raw_export.h"

namespace {

// A pane's source image counts when it holds pixels: the pane keeps both objects, one of them empty.
template <class Image>
const Image* Held(const Image* image) {
  return image && image->m_width > 0 && image->m_height > 0 ? image : nullptr;
}

void ShowError(const std::string& text, QWidget* owner) {
  platform::MessageBox(text, "Error", platform::MsgButtons::kOk, platform::MsgIcon::kError, 1, owner);
}

// The full-resolution pixel size the document uses along X or Y, in micrometres: the loaded volume's
// (the images' own, or the one typed at the load when they give none), else the images' own, else one
// typed at an earlier load, else the log's, else the 2D pane's. Never 0: a header without a pixel size
// is of no use to any reader.
float DocumentPixelSize(const DatasetState& d, bool alongY) {
  const float loaded = alongY ? d.fPixelSizeY : d.fPixelSizeX;
  if (d.b3DLoaded && loaded > 0) return loaded;
  const int32_t density = alongY ? d.imgInfo.biYPelsPerMeter : d.imgInfo.biXPelsPerMeter;
  if (density > 0) return float(1e6 / density);
  if (loaded > 0) return loaded;
  const AcquisitionRecord& log = d.acqRecord;
  if (log.scaledImagePixelSize > 1e-6f) return log.scaledImagePixelSize;
  if (log.imagePixelSize > 1e-6f) return log.imagePixelSize;
  const float pane = alongY ? d.fPixelSize2DY : d.fPixelSize2DX;
  return pane > 0 ? pane : 1.0f;
}

RawExportSource BaseSource(const CPallaskopDoc& doc) {
  const DatasetState& d = doc.Dataset();
  RawExportSource s;
  s.imagePath = d.sFileName;
  s.digits = d.nSeqDigits;
  s.width = d.imgInfo.biWidth, s.height = std::abs(d.imgInfo.biHeight);
  s.pixelsPerMetreX = float(1e6 / DocumentPixelSize(d, false));
  s.pixelsPerMetreY = float(1e6 / DocumentPixelSize(d, true));
  s.images = d.dsInfoOrig.iTotalSeq;
  s.step = std::max(d.dsInfoOrig.iSeqStep, 1);
  s.mapped = doc.GetAttenuationMapping(&s.slope, &s.offset, false, nullptr, nullptr);
  return s;
}

// The 2D series: each image loaded into the 2D pane and taken from its source image (or its bitmap).
bool Export2D(CPallaskopDoc& doc, RawExportSource source, std::string& messages, std::string& notice) {
  IDocumentHost& host = *doc.Host();
  const PaneImages shown = host.PaneImagesOf(DocPane::k2D);
  source.bytesPerPixel = Held(shown.source16) ? 2 : 1;
  const RawExport plan = PlanRawExport(source);
  const SaveSources sources = doc.SourcesOfSaves();
  if (sources.HitsFile(plan.dataPath) || sources.HitsFile(plan.headerPath)) {
    messages = kOutputHitsSourceText;
    return false;
  }
  const int32_t current = doc.View().iCurSeq, first = doc.Dataset().dsInfoOrig.iFirstSeq;
  const int32_t bin = doc.View().iCurFrame;
  const RawImageSource image = [&](int32_t i, std::vector<uint8_t>& bytes) -> std::string {
    const int32_t seq = first + i * source.step;
    std::string reasons;
    if (!doc.LoadSliceImage(seq, reasons, 0, 0, bin, 1)) return platform::FormatC("Failed to read at sequence %d.\n", seq);
    const PaneImages pane = host.PaneImagesOf(DocPane::k2D);
    const auto* wide = Held(pane.source16);
    const auto* narrow = wide ? nullptr : Held(pane.source8);
    int32_t w = 0, h = 0, bytesPerPixel = 0;
    if (wide) w = wide->m_width, h = wide->m_height, bytesPerPixel = 2;
    else if (narrow) w = narrow->m_width, h = narrow->m_height, bytesPerPixel = 1;
    else if (pane.bitmap && pane.bitmap->Header() && pane.bitmap->Header()->biBitCount == 8)
      w = pane.bitmap->GetDimensions().cx, h = pane.bitmap->GetDimensions().cy, bytesPerPixel = 1;
    if (w != source.width || h != source.height || bytesPerPixel != source.bytesPerPixel)
      return platform::FormatC("\nInconsistent dataset: Sequence %d has dimension %dx%d instead of %dx%d \n", seq, w, h,
                               source.width, source.height);
    // The data file holds each image as the pane's memory holds it, from its first (bottom) row on,
    // which is how the tool chain's readers, ours among them, take an Interfile data file.
    if (!wide && !narrow) {
      CopyImageRows(pane.bitmap->Pixels(), pane.bitmap->GetRowBytes(), w, h, 1, false, bytes.data());
      return {};
    }
    const size_t rowBytes = size_t(w) * size_t(bytesPerPixel);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = wide ? reinterpret_cast<const uint8_t*>(wide->Row(y)) : narrow->Row(y);
      std::memcpy(bytes.data() + size_t(y) * rowBytes, row, rowBytes);
    }
    return {};
  };
  const bool written = WriteRawExport(plan, image, messages, &notice);
  std::string reload;
  doc.LoadSliceImage(current, reload, 0, 0, bin, 1);  // the image shown before
  return written;
}

// The loaded volume, slice by slice, with its matrix and the scaling factors of its voxels.
bool Export3D(CPallaskopDoc& doc, RawExportSource source, std::string& messages, std::string& notice) {
  const DatasetState& d = doc.Dataset();
  const SliceSource volume = ViewSliceSource(doc, doc.View().iCurFrame);
  if (!volume.IsValid() || volume.channels != 1) {
    messages = platform::FormatC("Invalid volume: %d slices of %dx%d", volume.depth, d.iVolWidth, d.iVolHeight);
    return false;
  }
  source.bytesPerPixel = volume.IsRam() ? 1 : volume.bytesPerSample;
  source.width = d.iVolWidth, source.height = d.iVolHeight;
  source.images = LoadedRows(doc, volume);
  RawExport plan = PlanRawExport(source);
  plan.record.scalingFactor[0] *= float(std::max(d.iResizeX, 1));
  plan.record.scalingFactor[1] *= float(std::max(d.iResizeY, 1));
  const SaveSources sources = doc.SourcesOfSaves();
  if (sources.HitsFile(plan.dataPath) || sources.HitsFile(plan.headerPath)) {
    messages = kOutputHitsSourceText;
    return false;
  }
  const RawImageSource image = [&](int32_t z, std::vector<uint8_t>& bytes) -> std::string {
    // Slices keep their rows bottom-up, as the images they were read from, and so does the file.
    const size_t rowBytes = size_t(source.width) * size_t(source.bytesPerPixel);
    if (volume.IsRam()) {
      for (int32_t y = 0; y < source.height; ++y)
        std::memcpy(bytes.data() + size_t(y) * rowBytes, volume.volume->Row<uint8_t>(y, z), rowBytes);
      return {};
    }
    MemPage page;
    if (!page.AttachPage(volume.pages, z, 1, 0, 0)) return platform::FormatC("Failed to read at sequence %d.\n", z);
    for (int32_t y = 0; y < source.height; ++y) {
      const uint8_t* row = source.bytesPerPixel == 2 ? reinterpret_cast<const uint8_t*>(page.m_plane16.Row(y))
                                                     : page.m_plane8.Row(y);
      std::memcpy(bytes.data() + size_t(y) * rowBytes, row, rowBytes);
    }
    return {};
  };
  return WriteRawExport(plan, image, messages, &notice);
}

}  // namespace

void OnSaveRawData(CPallaskopDoc* doc, QWidget* owner) {
  if (!doc || !doc->Host()) return;
  const bool in2D = doc->Dataset().ViewingMode == kView2D;
  if (!doc->Dataset().b3DLoaded && !in2D) return;
  if (doc->Busy().ReadingFlag.load() != 0 || doc->Jobs().WorkerBusy.load() != 0) {
    platform::MessageBox("It is already busy reading.", "Attention!", platform::MsgButtons::kOk,
                         platform::MsgIcon::kNone, 1, owner);
    return;
  }
  if (platform::MessageBox("Advanced option with limited aplicability. \nThe loaded dataset with be saved in a single "
                           "file in raw format (interfile),\nwith a corresponding text file. Continue?",
                           "Attention!", platform::MsgButtons::kOkCancel, platform::MsgIcon::kNone, 1,
                           owner) != platform::kIdOk)
    return;
  std::string messages, notice;
  const RawExportSource source = BaseSource(*doc);
  const bool written = in2D && !doc->Dataset().b3DLoaded ? Export2D(*doc, source, messages, notice)
                                                          : Export3D(*doc, source, messages, notice);
  if (!written) ShowError(messages, owner);
  else if (!notice.empty())
    platform::MessageBox(notice, "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, owner);
}
