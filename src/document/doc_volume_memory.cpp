// Moving the loaded volume between memory and the pages of a temporary file.
#include <cstdio>
#include <cstring>

#include "document/pallaskop_doc.h"
#include "document/value_mapping.h"
#include "document/volume_storage.h"

namespace {

// Written to status pane 0 when a StatusScope ends.
constexpr const char* kIdleText = "For Help, press F1";

// The wait cursor and a status-bar message for the length of a copy; the idle text afterwards.
class StatusScope {
 public:
  // Holds a reference, so the host object must outlive the scope. An empty host makes both the
  // constructor and the destructor do nothing.
  StatusScope(const CountedHost& host, const char* text) : host_(host) {
    if (!host_) return;
    host_->ShowWaitCursor(true);
    host_->SetStatusText(0, text);
  }
  // Also runs when the copy functions return from their catch blocks, because the scope is
  // declared outside the try.
  ~StatusScope() {
    if (!host_) return;
    host_->SetStatusText(0, kIdleText);
    host_->ShowWaitCursor(false);
  }
  StatusScope(const StatusScope&) = delete;
  StatusScope& operator=(const StatusScope&) = delete;

 private:
  const CountedHost& host_;
};

// Copies page `index` of `pages` row by row through `copyRow(pageRow, rowIndex)`.
template <class CopyRow>
bool ForEachPageRow(MemManager& pages, int32_t index, int32_t readOnly, CopyRow copyRow) {
  MemPage page;
  if (!page.AttachPage(&pages, index, readOnly, 0, 0)) return false;
  auto* start = static_cast<uint8_t*>(page.View());
  // Rows are stepped by the manager's RowBytes, not by the copied length. The 64-bit product keeps
  // the offset of late rows in large pages from overflowing int.
  for (int32_t y = 0; y < pages.Size().cy; ++y) copyRow(start + uint64_t(y) * pages.RowBytes(), y);
  return true;
}

// The pages' samples into a memory volume: rows copied, or 16-bit rows mapped to 8 bits by `table`.
bool CopyPages(MemManager& pages, VolumeBuffer& volume, size_t rowSamples, const ByteTable* table) {
  // Used only on the raw copy path. With a table, `rowSamples` 16-bit samples become `rowSamples`
  // bytes.
  const size_t rowBytes = rowSamples * size_t(pages.BytesPerPixel());
  for (int32_t z = 0; z < pages.PageCount(); ++z) {
    const bool copied = ForEachPageRow(pages, z, 1, [&](const uint8_t* row, int32_t y) {
      uint8_t* out = volume.Row<uint8_t>(y, z);
      if (table) MapSamples(*table, reinterpret_cast<const uint16_t*>(row), out, rowSamples);
      else std::memcpy(out, row, rowBytes);
    });
    // Stops at the first page that fails to attach; pages before it stay copied into the volume.
    if (!copied) return false;
  }
  return true;
}

// Example: 512 x 512 x 100 one-byte samples give 26.214MB.
std::string FailedAllocation(double megabytes) {
  char text[120];
  std::snprintf(text, sizeof text, "Failed to allocate %.3fMB memory for 3D data.", megabytes);
  return text;
}

// Example: in RAM, resize 2,2,1, method 0 gives "3D(RAM):2D resize(2,2,1)". With every factor 1
// only the storage part is written.
std::string StorageText(const CPallaskopDoc& doc) {
  std::string text = doc.Dataset().bVolumeInRam ? "3D(RAM)" : "3D(disk)";
  if (doc.Dataset().iResizeX > 1 || doc.Dataset().iResizeY > 1 || doc.Dataset().iResizeZ > 1) {
    char resize[80];
    std::snprintf(resize, sizeof resize,
                  doc.Dataset().iDownsampleMethod ? ":3D resize(%d,%d,%d)" : ":2D resize(%d,%d,%d)",
                  doc.Dataset().iResizeX, doc.Dataset().iResizeY, doc.Dataset().iResizeZ);
    text += resize;
  }
  return text;
}

}  // namespace

// Copies the pages of the current bin into a new memory volume and returns bVolumeInRam. 16-bit
// pages are reduced to 8 bits through a table built from the current display window.
int32_t CPallaskopDoc::LoadVolumeIntoMemory(std::string& messages, int32_t refreshPalette) {
  messages.clear();
  // Readers and extractions read the volume: nothing is freed under them.
  if (WorkerBusy.load() != 0) {
    messages = "It is already busy reading.";
    return 0;
  }
  // An out-of-range frame falls back to bin 0: for example 4 bins with frame 5 loads bin 0.
  const int32_t bin = nBins > 1 && iCurFrame < nBins ? iCurFrame : 0;
  // Bins above 0 need the bin page array of the current mode: pMemBins2 in VOI mode, pMemBins
  // otherwise.
  const bool binsMissing = bin > 0 && !(ViewingMode == kView3DVoi ? pMemBins2 : pMemBins);
  MemManager* pages = binsMissing ? nullptr : BinPages(*this, bin);
  if (!pages || pages->PageCount() < 1) {
    messages = "No valid temporary file. ";
    return 0;
  }
  // The old volume is freed and the flag cleared before anything is allocated, so every failure
  // below leaves no volume in memory.
  pVolume.reset();
  bVolumeInRam = 0;
  const int32_t rowLength = pages->Size().cx, rows = pages->Size().cy, depth = pages->PageCount();
  // The page row length counts all channels; dividing by `channels` gives the volume width in
  // voxels.
  const uint8_t channels = bRgbVolume ? 3 : 1;
  auto volume = std::make_unique<VolumeBuffer>();
  const bool allocated =
      MemoryAllows(uint64_t(rowLength + 8) * uint64_t(rows) * uint64_t(depth)) &&
      volume->AllocateVolume(depth, rowLength / channels, rows, 1, 0, 0, 0, rowLength / channels, rows, depth,
                             channels) &&
      !volume->IsEmpty();
  if (!allocated) {
    messages = FailedAllocation(double(rowLength) * 1e-6 * double(rows) * double(depth)) +
               "\nResizing at 3D loading may help. ";
  } else {
    const bool wide = pages->BytesPerPixel() == 2;
    const auto table = wide ? MemoryWindowTable(fWindowLow, fWindowHigh) : nullptr;
    if (CopyPages(*pages, *volume, size_t(volume->m_width) * channels, table.get()) && volume->m_depth >= 1) {
      bVolumeInRam = 1;
      // Voxel geometry relative to x. Example: pixel sizes 10, 10, 20 with resize 2, 2, 1 give x =
      // 20, m_pixelSize 0.02, ratioYX 1 and ratioZX 1.
      const float x = float(iResizeX) * fPixelSizeX;
      volume->m_pixelSize = x / 1000.0f;
      volume->m_ratioYX = float(iResizeY) * fPixelSizeY / x;
      volume->m_ratioZX = float(iResizeZ) * fPixelSizeZ / x;
      pVolume = std::move(volume);
      // Only 16-bit pages change what the panes are given; they switch to 8-bit sources and are
      // cut again at the current point.
      if (wide && HasView()) {
        // The panes take 8-bit sources; a gamma palette is rebuilt first.
        const bool palette = refreshPalette && (iColorType == 20 || iColorType == 21);
        if (palette) paneColourScale = {kRefreshAll, iColorType, iGamma};
        ShowDisplayChange(kDisplaySources8 | (palette ? kDisplayPalette : 0));
        InvalidateViews(kRefreshAll);
        SetPointOfInterest(iPoiX, iPoiY, iPoiZ, 1, 255, 0);
      }
    }
  }
  // Status pane 1 is rewritten whether or not the load succeeded.
  if (HasFrame()) host_->SetStatusText(1, StorageText(*this));
  return bVolumeInRam;
}

// Writes the 8-bit volume, or the 16-bit one when no 8-bit volume is given, row by row into
// `target`'s pages. Returns 1 on success and 0 with a message otherwise.
int32_t CPallaskopDoc::BufferVolumeOnDisk(std::string& messages, MemManager* target, VolumeBuffer* volume8,
                                          VolumeBuffer* volume16, const std::string& folder) {
  StatusScope status(host_, "Buffering memory on disk ...");
  messages.clear();
  try {
    VolumeBuffer* source = volume8 ? volume8 : volume16;
    const int32_t bytes = volume8 ? 1 : 2;
    const int32_t planes = source ? source->m_depth : 0, rows = source ? source->m_height : 0;
    const int32_t rowLength = source ? source->m_width * source->m_channels : 0;
    if (!target || planes <= 0 || rows <= 0 || rowLength <= 0) {
      messages += "\nInvalid 3D array. ";
      return 0;
    }
    if (!target->InitMemManager(planes, {rowLength, rows}, 4, bytes, folder)) {
      target->CloseMapping();  // a failed manager keeps its page count
      messages += "\nFailed to initialize MemManager. ";
      return 0;
    }
    for (int32_t z = 0; z < planes; ++z)
      if (!ForEachPageRow(*target, z, 0, [&](uint8_t* row, int32_t y) {
            std::memcpy(row, source->Row<uint8_t>(y, z), size_t(rowLength) * bytes);
          }))
        throw 0;
    return 1;
  } catch (...) {
    messages += "\nUnknown exception caught.";
    return 0;
  }
}

// Reads `source`'s pages into the 8-bit volume, or the 16-bit one when no 8-bit volume is given.
// Checks run in order: pages, channels, output, format; the first failure returns 0 with its
// message. 2-byte pages into an 8-bit volume go through CopyWindowTable(low, high); other allowed
// pairs are copied raw.
int32_t CPallaskopDoc::CopyPagesToRam(std::string& messages, MemManager* source, VolumeBuffer* volume8,
                                      VolumeBuffer* volume16, int32_t channels, int32_t low, int32_t high) {
  StatusScope status(host_, "Reading temp 3D data into memory ...");
  messages.clear();
  try {
    const int32_t pages = source ? source->PageCount() : 0;
    const int32_t rowLength = source ? source->Size().cx : 0, rows = source ? source->Size().cy : 0;
    const int32_t bytes = source ? source->BytesPerPixel() : 0;
    if (pages < 1 || rowLength < 1 || rows < 1 || (bytes != 1 && bytes != 2)) {
      messages += "\nInvalid memory manager. ";
      return 0;
    }
    if (channels != 1 && channels != 3) {
      messages += "\nA pixel can only contain either 1 or 3 channels (RGB). ";
      return 0;
    }
    VolumeBuffer* output = volume8 ? volume8 : volume16;
    if (!output) {
      messages += "\nInvalid 3D array. ";
      return 0;
    }
    if (bytes == 1 && !volume8) {
      messages += "\nUnmatched pixel format: 1-byte file to 2-bytes memory is not allowed.";
      return 0;
    }
    const int32_t width = rowLength / channels;
    // A volume-sized block: asked of the memory check first, since an over-committed allocation would
    // only fail later, when its pages are touched.
    const uint64_t need = uint64_t(rowLength) * uint64_t(volume8 ? 1 : 2) * uint64_t(rows) * uint64_t(pages);
    const uint8_t c = uint8_t(channels);
    const int32_t allocated =
        !AllocationAllowed(need) ? 0
        : volume8 ? output->AllocateVolume<uint8_t>(pages, width, rows, 1, 0, 0, 0, width, rows, pages, c)
                  : output->AllocateVolume<uint16_t>(pages, width, rows, 1, 0, 0, 0, width, rows, pages, c);
    if (!allocated || output->IsEmpty()) {
      messages += "\n" + FailedAllocation(double(rowLength) * bytes * 1e-6 * double(rows) * double(pages));
      return 0;
    }
    const auto table = volume8 && bytes == 2 ? CopyWindowTable(low, high) : nullptr;
    if (!CopyPages(*source, *output, size_t(width) * size_t(channels), table.get())) throw 0;
    return 1;
  } catch (...) {
    messages += "\nUnknown exception caught.";
    return 0;
  }
}

// While a worker is busy this returns null and leaves the volume in place. Otherwise it clears the
// flag and hands over ownership, which may be an empty pointer.
std::unique_ptr<VolumeBuffer> CPallaskopDoc::TakeMemoryVolume() {
  if (WorkerBusy.load() != 0) return nullptr;
  bVolumeInRam = 0;
  return std::move(pVolume);
}

void CPallaskopDoc::PutMemoryVolume(std::unique_ptr<VolumeBuffer> volume) {
  pVolume = std::move(volume);
  // The flag is set only for a non-empty volume, yet a null or empty volume still replaces the
  // current one.
  bVolumeInRam = pVolume && !pVolume->IsEmpty() ? 1 : 0;
}

void CPallaskopDoc::DropMemoryVolume() {
  // Does nothing while busy or when no volume is held. The taken volume is destroyed at the end of
  // this statement.
  if (!TakeMemoryVolume()) return;
  if (HasFrame()) host_->SetStatusText(1, StorageText(*this));
  // With 16-bit main pages the panes go back to 16-bit sources and are cut again at the point.
  if (memMain.BytesPerPixel() == 2 && HasView()) {
    ShowDisplayChange(kDisplaySources16);
    InvalidateViews(kRefreshAll);
    SetPointOfInterest(iPoiX, iPoiY, iPoiZ, 1, 255, 0);
  }
}
