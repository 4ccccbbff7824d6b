// Oblique cuts of a volume buffer written as a series: the writer behind every export of a rotated volume.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "dataset/file_names.h"
#include "document/image_reading.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"
#include "imaging/oblique_slice.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/progress_window.h"
#include "platform/worker_pool.h"
#include "voi_export/export_images.h"
#include "voi_export/exports.h"
#include "voi_export/model/series_loop.h"

namespace {

struct SliceGeometry {
  int32_t width = 0, height = 0;  // of the images: the box's, every column a voxel of the cut
  Vector3 u, v;                   // in-plane axes (volume directions)
  int stepAxis = 2;               // the frame axis the slices advance along
  float pixelU = 1, pixelV = 1;   // x-voxel units per output pixel
  int32_t first = 0, last = -1;   // slice numbers
  float advance = 1;              // along the stepping axis per image
  float pixelSize = 0;            // um, written into the files
};

float Component(const Vector3& p, int index) { return index == 0 ? p.x : index == 1 ? p.y : p.z; }

Vector3 WithComponent(Vector3 p, int index, float value) {
  (index == 0 ? p.x : index == 1 ? p.y : p.z) = value;
  return p;
}

SliceGeometry GeometryOf(const ObliqueExport& r, const VolumeBuffer& volume) {
  const float k = volume.m_ratioZX, q = volume.m_ratioYX;
  SliceGeometry g;
  g.pixelSize = volume.m_pixelSize * 1000.0f;
  const auto whole = [](float f) { return platform::FloatToInt<int32_t>(f); };
  switch (r.orientation) {
    case kSaveTransaxial:
      g.width = whole(r.boxSize.x);
      g.height = whole(r.boxSize.y);
      g.u = r.frame.xAxis, g.v = r.frame.yAxis, g.stepAxis = 2;
      g.first = r.firstIndex + whole(r.boxOrigin.z);
      g.last = g.first + whole(r.boxSize.z) - 1;
      if (whole(k) > 1) {
        g.first = whole(r.boxOrigin.z) * whole(k) + r.firstIndex;
        g.last = g.first - 1 + whole(r.boxSize.z) * whole(k);
        g.advance = 1.0f / float(whole(k));
      }
      break;
    case kSaveCoronal:
      g.width = whole(r.boxSize.x);
      g.height = whole(r.boxSize.z * k);
      g.u = r.frame.xAxis, g.v = r.frame.zAxis, g.stepAxis = 1;
      g.first = r.firstIndex + whole(r.boxOrigin.y);
      g.last = g.first + whole(r.boxSize.y) - 1;
      break;
    case kSaveSagittal:
      g.width = whole(r.boxSize.y);
      g.height = whole(r.boxSize.z * k / q);
      g.u = r.frame.yAxis, g.v = r.frame.zAxis, g.stepAxis = 0;
      g.first = r.firstIndex + whole(r.boxOrigin.x);
      g.last = g.first + whole(r.boxSize.x) - 1;
      g.pixelU = g.pixelV = q;
      g.pixelSize *= q;
      break;
  }
  // Not widened to whole 4-byte rows: columns beyond the box would show what lies past a VOI's slab (nothing
  // loaded there). The BMP writer pads its rows itself; TIFF, PNG and JPEG rows need no padding.
  return g;
}

// Files are numbered along the stepping axis, coronal ones from the far end of the whole volume (or of
// the slices, when they reach past it).
int32_t CoronalEnd(const ObliqueExport& r, const VolumeBuffer& volume, const SliceGeometry& g) {
  return std::max(volume.m_fullHeight + r.firstIndex, g.last + 1);
}

// The plane of the volume whose rows `rows` are when they are the whole plane, one row after the other;
// else -1.
int32_t WholePlaneOf(const VolumeBuffer& volume, const ObliqueSliceRows& rows, const SliceGeometry& g) {
  if (!rows.first || rows.rowStep != volume.m_stride || g.width != volume.m_width || g.height != volume.m_height)
    return -1;
  const int64_t offset = rows.first - volume.m_data;
  const int64_t plane = offset / volume.SliceBytes();
  return offset % volume.SliceBytes() == 0 && plane < volume.m_depth ? int32_t(plane) : -1;
}

void ShowIdleStatus(CPallaskopDoc& doc) {
  if (IDocumentHost* host = doc.Host()) {
    host->SetStatusText(0, "For Help, press F1");
    host->ShowWaitCursor(false);
  }
}

}  // namespace

int SaveDatasetFromVolume(CPallaskopDoc& doc, std::string& messages, const ObliqueExport& r) {
  if (IDocumentHost* host = doc.Host()) {
    host->SetStatusText(0, "Saving dataset ...");
    host->ShowWaitCursor(true);
  }
  messages.clear();
  if (r.firstFile) r.firstFile->clear();
  if (r.stopped) *r.stopped = false;
  struct IdleOnReturn {
    CPallaskopDoc& doc;
    ~IdleOnReturn() { ShowIdleStatus(doc); }
  } idle{doc};

  const VolumeBuffer* volume = r.volume8 ? r.volume8 : r.volume16;
  const bool eightBit = r.volume8 != nullptr;
  const OutputFormat* row = OutputFormatOf(r.format);
  if (eightBit && (!row || row->sampleBits != 8)) {
    messages = "Only JPG, PNG and BMP are allowed for BYTE data.";
    return 0;
  }
  if (!eightBit && (!row || row->sampleBits != 16)) {
    messages = "Only TIF format is allowed for WORD data.";
    return 0;
  }
  if (!volume || volume->IsEmpty() || !(volume->m_pixelSize * 1000.0f >= 1e-6f)) {
    messages = "Pixel size is unknown! ";
    return 0;
  }
  if (r.orientation > kSaveSagittal) {
    messages = platform::FormatC("Unknown orientation required: %d", int(r.orientation));
    return 0;
  }
  const SliceGeometry g = GeometryOf(r, *volume);
  if (g.first > g.last) {
    messages = "Inconsistent slice numbers";
    return 0;
  }
  const uint8_t channels = volume->m_channels == 3 ? 3 : 1;
  if (channels == 3 && !row->colour) {
    messages = "Only JPG and BMP are written for colour data.";
    return 0;
  }
  ExportHold hold(doc, r.stem);
  if (hold.Refusal()) {
    messages = hold.Refusal();
    return 0;
  }
  if (g.width <= 0 || g.height <= 0) {
    messages = "Inconsistent slice numbers";
    return 0;
  }

  const std::vector<RgbQuad> palette =
      row->writer == ImageWriter::kBmp ? ExportPalette(doc, false) : std::vector<RgbQuad>();
  MakerBlock maker{};
  const MakerBlock* makerOut = r.maker;
  bool makerFloat = false;
  if (r.outputRange) {
    if (!eightBit) {
      float lo = r.outputRange->first, hi = r.outputRange->second;
      std::memcpy(&maker.low, &lo, sizeof lo);
      std::memcpy(&maker.high, &hi, sizeof hi);
      std::memcpy(maker.tag, kMakerTag, sizeof maker.tag);
      makerFloat = true;
    } else {
      maker = MakeMakerBlock(platform::RoundToInt<int32_t>(r.outputRange->first),
                             platform::RoundToInt<int32_t>(r.outputRange->second), 0);
    }
    makerOut = &maker;
  }

  // The plane of slice t passes through the box origin moved t along the stepping axis, turned about
  // the volume's centre; with a border a transaxial plane passes through the centre's column instead.
  const Vector3 centre(volume->m_centreX, volume->m_centreY, volume->m_centreZ);
  const bool throughCentre = r.border && r.orientation == kSaveTransaxial;
  const auto planePoint = [&](float t) {
    Vector3 p = throughCentre ? Vector3(centre.x, centre.y, r.boxOrigin.z + t)
                              : WithComponent(r.boxOrigin, g.stepAxis, Component(r.boxOrigin, g.stepAxis) + t);
    return AddVectors(r.frame.FrameToWorld(SubtractVectors(p, centre)), centre);
  };
  const Vector3 p0 = planePoint(0);
  const Vector3 toCentre = SubtractVectors(centre, p0);
  float offsetU = throughCentre ? 0 : DotProduct(toCentre, g.u);
  float offsetV = throughCentre ? 0 : DotProduct(toCentre, g.v);
  if (!throughCentre && r.orientation != kSaveTransaxial) offsetV *= volume->m_ratioZX;
  // The output pixel that shows the point of the plane nearest the volume's centre.
  const float centreX = throughCentre ? float(g.width) / 2 : offsetU / g.pixelU;
  const float centreY = throughCentre ? float(g.height) / 2 : offsetV / g.pixelV;
  Vector3 border;
  if (r.border) border = r.frame.FrameToWorld(*r.border);

  const int32_t count = g.last - g.first + 1;
  const int32_t end = CoronalEnd(r, *volume, g);
  const auto fileIndexOf = [&](int32_t slice) { return r.orientation == kSaveCoronal ? end - slice - 1 : slice; };
  if (r.firstIndexOut) *r.firstIndexOut = r.orientation == kSaveCoronal ? end - g.last - 1 : g.first;

  std::unique_ptr<platform::ProgressWindow> own;
  platform::ProgressWindow* progress = r.progress;
  const bool counters = r.run && r.runs && *r.runs > 0;
  if (r.boxSize.z > 1.0f) {
    if (!progress) {
      own = doc.MakeProgressWindow();
      own->Show();
      progress = own.get();
    }
    if (counters)
      progress->SetText(platform::FormatC("Saving images(%d/%d) ..... %d%% done", *r.run + 1, *r.runs,
                                          *r.run * 100 / *r.runs));
  }

  const std::string extension = row->extension;
  const int8_t digits = static_cast<int8_t>(doc.Dataset().nSeqDigits);
  const ISize size{g.width, g.height};
  const size_t samples = size_t(g.width) * size_t(g.height) * channels;
  const SaveSources sources = doc.SourcesOfSaves();
  const bool window = eightBit && r.windowLow < r.windowHigh;
  // The planes' distances along the stepping axis, summed image by image as the planes advance.
  std::vector<float> distances(static_cast<size_t>(count));
  float t = 0;
  for (float& d : distances) d = t, t += g.advance;
  const auto pathOf = [&](int32_t index) {
    return BuildSequenceFileName(r.stem, extension, index, kNamePlain, 0, 0, digits);
  };

  // Image k (slice g.first + k): cut, windowed and written on any of the writer threads.
  enum Failure : uint8_t { kNone, kCut, kWrite, kNotAPlane, kRead };
  std::vector<uint8_t> failures(static_cast<size_t>(count), kNone);
  std::vector<std::string> readFailures(r.planeFiles ? static_cast<size_t>(count) : 0);
  std::vector<std::string> writeReasons(static_cast<size_t>(count));
  const auto writeImage = [&](int32_t k) -> bool {
    const int32_t index = fileIndexOf(g.first + k);
    if (index < 0) return true;
    const Vector3 p = planePoint(distances[size_t(k)]);
    const Vector3* offset = r.border ? &border : nullptr;
    // 16-bit images that the cut would copy row by row from the volume are written from the volume.
    const ObliqueSliceRows direct =
        eightBit ? ObliqueSliceRows{}
                 : FindObliqueSliceRows(*volume, 2, p, g.u, g.v, &size, &centreX, &centreY, g.pixelU, g.pixelV, offset);
    const bool fromVolume = direct.first && direct.rowStep > 0;
    // The cut sets every sample: the buffers need no clearing.
    const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(eightBit ? samples : 0);
    const bool wordsRead = !eightBit && (!fromVolume || r.planeFiles);
    const auto words = std::make_unique_for_overwrite<uint16_t[]>(wordsRead ? samples : 0);
    const uint8_t* rows16 = fromVolume ? direct.first : reinterpret_cast<const uint8_t*>(words.get());
    int64_t stride16 = fromVolume ? direct.rowStep : 2 * int64_t{g.width};
    if (r.planeFiles) {
      const int32_t plane = WholePlaneOf(*volume, direct, g);
      if (plane < 0 || plane >= r.planeFiles->planeCount) {
        failures[size_t(k)] = kNotAPlane;
        return false;
      }
      rows16 = reinterpret_cast<const uint8_t*>(words.get());
      stride16 = 2 * int64_t{g.width};
      if (!ReadDirectPlane(*r.planeFiles, plane, reinterpret_cast<uint8_t*>(words.get()), int32_t(stride16),
                           readFailures[size_t(k)])) {
        failures[size_t(k)] = kRead;
        return false;
      }
    }
    const int32_t cut =
        fromVolume ? 1
        : eightBit ? ExtractObliqueSlice(*volume, p, g.u, g.v, bytes.get(), &size, &centreX, &centreY, g.pixelU,
                                         g.pixelV, 1, offset)
                   : ExtractObliqueSlice(*volume, p, g.u, g.v, words.get(), &size, &centreX, &centreY, g.pixelU,
                                         g.pixelV, 1, offset);
    if (!cut) {
      failures[size_t(k)] = kCut;
      return false;
    }
    if (window)
      for (uint8_t& b : std::span(bytes.get(), eightBit ? samples : 0))
        b = b <= r.windowLow    ? 0
            : b >= r.windowHigh ? 255
                                : uint8_t(float(b - r.windowLow) * 255.0f / float(r.windowHigh - r.windowLow) + 0.5f);
    const std::string path = pathOf(index);
    int32_t err = 0;
    int ok = 0;
    platform::SetLastWriteError(0);
    if (sources.HitsFile(path)) {
      err = 5;
    } else if (!eightBit) {
      ok = WriteTiff(path.c_str(), rows16, 2, g.width, g.height, g.pixelSize, g.pixelSize, 0, nullptr, makerOut,
                     nullptr, &err, nullptr, makerFloat, stride16);
    } else if (row->writer == ImageWriter::kBmp) {
      MakerBlock block = makerOut ? *makerOut : MakerBlock{};
      ok = WriteBmp(path.c_str(), bytes.get(), g.width, g.height, g.pixelSize, g.pixelSize, channels == 3 ? 0 : 256,
                    channels == 3 ? nullptr : palette.data(), makerOut ? &block : nullptr, &err, channels);
    } else if (channels == 3) {
      ok = WriteColourJpeg(path.c_str(), 100, bytes.get(), g.width, g.height, int64_t(g.width) * 3, g.pixelSize,
                           g.pixelSize, &err);
    } else {
      ok = WriteGdiplusImage(path.c_str(), 100, true, bytes.get(), g.width, g.height, g.pixelSize, g.pixelSize,
                             makerOut, false, &err);
    }
    if (!ok) {
      failures[size_t(k)] = kWrite;
      writeReasons[size_t(k)] = WriteFailureReason(err);
      return false;
    }
    if (r.side && channels == 1) {
      if (eightBit) r.side->Add(index, bytes.get(), 1, g.width, g.height, g.width);
      else r.side->Add(index, rows16, 2, g.width, g.height, stride16);
    }
    return true;
  };

  SeriesLoop loop;
  loop.count = count;
  // A streamed image is a read and a write of its file, kernel copies that scale with the processors (and
  // wait on memory that the host supplies afresh): one writer per usable processor. Cuts of a loaded
  // volume keep the document's workers, at most four.
  loop.threads = r.planeFiles ? platform::UsableProcessors() : std::clamp<int>(doc.Jobs().nWorkers, 1, 4);
  loop.body = writeImage;
  loop.poll = [&](int32_t written) {
    if (!progress) return false;
    const int percent = int(int64_t(written) * 100 / count);
    if (counters) {
      const int total = (*r.run * 100 + percent) / *r.runs;
      progress->SetText(platform::FormatC("Saving images(%d/%d) .....%d%% done", *r.run + 1, *r.runs, total));
      progress->SetPercent(total);
    } else {
      progress->SetPercent(percent);
    }
    return progress->PumpAndCancelled();
  };
  loop.discard = [&](int32_t k) {
    if (fileIndexOf(g.first + k) >= 0) platform::RemoveFile(pathOf(fileIndexOf(g.first + k)));
  };
  const auto replacesAFile = [&] {
    for (int32_t k = 0; k < count; ++k)
      if (const int32_t index = fileIndexOf(g.first + k); index >= 0 && platform::PathExists(pathOf(index)))
        return true;
    return false;
  };
  if (r.planeFiles && replacesAFile()) {
    // A source file that fails to read in the middle would leave a gap in the series that was there:
    // such saves load their slab first, as a read then fails before anything is replaced.
    if (r.needsVolume) *r.needsVolume = true;
    return 0;
  }
  const SeriesOutcome outcome = RunSeries(loop);
  if (r.stopped) *r.stopped = outcome.stopped;
  const uint8_t failure = outcome.failed >= 0 ? failures[size_t(outcome.failed)] : kNone;
  if (failure == kNotAPlane || failure == kRead) {
    // Nothing of a streamed volume is kept unless all of it was written, as when its load fails.
    for (int32_t k = 0; k < outcome.written; ++k) loop.discard(k);
    if (failure == kNotAPlane && r.needsVolume) *r.needsVolume = true;
    if (failure == kRead && r.readFailure) *r.readFailure = readFailures[size_t(outcome.failed)];
    return 0;
  }

  for (int32_t k = 0; k < outcome.written; ++k) {
    const int32_t index = fileIndexOf(g.first + k);
    if (index < 0) continue;
    if (r.firstFile && r.firstFile->size() < 3) *r.firstFile = pathOf(index);
    if (r.lastIndexOut) *r.lastIndexOut = index;
    if (r.numbersOut) r.numbersOut->push_back(index);
  }
  if (outcome.failed >= 0) {
    const int32_t slice = g.first + outcome.failed;
    messages = failures[size_t(outcome.failed)] == kCut
                   ? platform::FormatC("Failed to retrieve slice %d of [%d, %d] from the image volume. ", slice,
                                       g.first, g.last)
                   : platform::FormatC("Failed writing to %s \nPossible reason: %s. ", pathOf(fileIndexOf(slice)).c_str(),
                                       writeReasons[size_t(outcome.failed)].c_str());
    return 0;
  }
  return 1;
}

int32_t HighestObliqueExportNumber(const ObliqueExport& r, const VolumeBuffer& volume) {
  const SliceGeometry g = GeometryOf(r, volume);
  return r.orientation == kSaveCoronal ? CoronalEnd(r, volume, g) - g.first - 1 : g.last;
}
