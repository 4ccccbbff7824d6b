/*
 * Lays out a volume of 8-bit or 16-bit samples as one block of equal rows, with a row table over
 * it, in memory the buffer allocates and frees or in memory the caller wraps. LayoutFor computes
 * the stride, row count and size in 64-bit arithmetic and rejects any figure that overflows the
 * 32-bit fields. Allocate, Wrap and Reshape build the table first and only then commit it through
 * SetShape and then SetPlacement, which falls back on the sizes SetShape stored. ReleaseVolume
 * returns the buffer to its empty state.
 */
#include "imaging/volume_buffer.h"

#include <limits>
#include <new>

#include "imaging/image.h"
#include "platform/float_convert.h"
#include "platform/memory.h"

namespace {

// Row stride, stored alignment and the number of rows of a requested volume; `valid` is false when a
// figure does not fit the types the buffer keeps (a 32-bit stride and a 32-bit row index).
struct Layout {
  int32_t stride = 0;
  int32_t alignment = 1;
  int64_t rows = 0;
  int64_t bytes = 0;
  bool valid = false;
};

Layout LayoutFor(int32_t sampleBytes, int32_t depth, int32_t width, int32_t height, int32_t alignment,
                 uint8_t channels) {
  Layout layout;
  // Zero or negative sizes and zero channels give an invalid layout, so Wrap and Reshape fail on
  // them.
  if (depth <= 0 || width <= 0 || height <= 0 || channels == 0) return layout;
  const int64_t stride = AlignedRowBytes(int64_t{width} * channels * sampleBytes, alignment);
  layout.alignment = (alignment == 2 || alignment == 4 || alignment == 8) ? alignment : 1;
  layout.rows = int64_t{depth} * height;
  // The row count is checked because Row() indexes the table by y + z * height; for example, depth
  // 70000 with height 40000 gives 2.8e9 rows, which is refused.
  if (stride > std::numeric_limits<int32_t>::max() || layout.rows > std::numeric_limits<int32_t>::max())
    return layout;
  layout.stride = static_cast<int32_t>(stride);
  layout.bytes = stride * layout.rows;  // below 2^62
  layout.valid = true;
  return layout;
}

// A row table pointing at consecutive rows of `data`; throws std::bad_alloc.
std::vector<uint8_t*> RowTable(uint8_t* data, const Layout& layout) {
  std::vector<uint8_t*> rows(static_cast<size_t>(layout.rows));
  // Entry y + z * height starts at that multiple of the stride: with height 4 and stride 64, row
  // (1, 2) is entry 9, at byte 576.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = data + i * static_cast<size_t>(layout.stride);
  return rows;
}

}  // namespace

VolumeBuffer::VolumeBuffer(int32_t depth, int32_t width, int32_t height, int32_t alignment, float originX,
                           float originY, float originZ, int32_t fullWidth, int32_t fullHeight, int32_t fullDepth,
                           uint8_t channels) {
  // The 1 survives only a zero size, because any other size runs ReleaseVolume inside Allocate,
  // and that sets the pixel size to 0.
  m_pixelSize = 1.0f;
  AllocateVolume<uint8_t>(depth, width, height, alignment, originX, originY, originZ, fullWidth, fullHeight,
                          fullDepth, channels);
}

VolumeBuffer::~VolumeBuffer() { ReleaseVolume(); }

void VolumeBuffer::SetShape(int32_t stride, int32_t alignment, int32_t width, int32_t height, int32_t depth,
                            uint8_t channels) {
  m_stride = stride;
  m_alignment = alignment;
  m_width = width;
  m_height = height;
  m_depth = depth;
  m_channels = channels;
}

void VolumeBuffer::SetPlacement(float originX, float originY, float originZ, int32_t fullWidth, int32_t fullHeight,
                                int32_t fullDepth) {
  // Full sizes below 1 fall back to the volume's own sizes; for example, width 101 with no full
  // width gives a centre of 50.5.
  m_fullWidth = fullWidth >= 1 ? fullWidth : m_width;
  m_fullHeight = fullHeight >= 1 ? fullHeight : m_height;
  m_fullDepth = fullDepth >= 1 ? fullDepth : m_depth;
  m_centreX = static_cast<float>(m_fullWidth) * 0.5f;
  m_centreY = static_cast<float>(m_fullHeight) * 0.5f;
  m_centreZ = static_cast<float>(m_fullDepth) * 0.5f;
  m_originX = originX;
  m_originY = originY;
  m_originZ = originZ;
}

int32_t VolumeBuffer::Allocate(int32_t sampleBytes, int32_t depth, int32_t width, int32_t height, int32_t alignment,
                               float originX, float originY, float originZ, int32_t fullWidth, int32_t fullHeight,
                               int32_t fullDepth, uint8_t channels) {
  // Returns before ReleaseVolume, so the current volume stays. Negative sizes pass this check and
  // fail in LayoutFor after the release.
  if (depth == 0 || width == 0 || height == 0) return 1;
  ReleaseVolume();
  const Layout layout = LayoutFor(sampleBytes, depth, width, height, alignment, channels);
  if (!layout.valid) return 0;
  auto* block = static_cast<uint8_t*>(platform::AllocateBlock(static_cast<size_t>(layout.bytes)));
  if (block == nullptr) return 0;
  // Small pages: a huge page comes only from a free 2 MiB block, which a virtual machine that hands free
  // memory back to its host must first get back, so filling a fresh volume of them took several times as
  // long, and varied tenfold from run to run, where small pages came at a steady pace.
  platform::PreferSmallPages(block, static_cast<size_t>(layout.bytes));
  try {
    m_rows = RowTable(block, layout);
  } catch (const std::bad_alloc&) {
    platform::ReleaseBlock(block, static_cast<size_t>(layout.bytes));
    ReleaseVolume();
    return 0;
  }
  // The members are set only once the table exists, so a failure above leaves an empty buffer
  // rather than a half-built one.
  m_data = block;
  m_allocatedBytes = static_cast<size_t>(layout.bytes);
  m_byteCount = layout.bytes;
  SetShape(layout.stride, layout.alignment, width, height, depth, channels);
  SetPlacement(originX, originY, originZ, fullWidth, fullHeight, fullDepth);
  return 1;
}

int32_t VolumeBuffer::Wrap(int32_t sampleBytes, void* data, int32_t width, int32_t height, int32_t depth,
                           uint8_t channels, int32_t alignment) {
  ReleaseVolume();
  // ReleaseVolume has just reset m_wrapped to 0, so every early return reports failure and leaves
  // the buffer empty.
  if (data == nullptr) return m_wrapped;
  const Layout layout = LayoutFor(sampleBytes, depth, width, height, alignment, channels);
  if (!layout.valid) return m_wrapped;
  try {
    m_rows = RowTable(static_cast<uint8_t*>(data), layout);
  } catch (const std::bad_alloc&) {
    ReleaseVolume();
    return m_wrapped;
  }
  m_data = static_cast<uint8_t*>(data);
  m_byteCount = layout.bytes;
  SetShape(layout.stride, layout.alignment, width, height, depth, channels);
  SetPlacement(0.0f, 0.0f, 0.0f, 0, 0, 0);
  // m_allocatedBytes stays 0 here; this flag is what keeps ReleaseVolume from freeing the caller's
  // memory.
  m_wrapped = 1;
  return m_wrapped;
}

int32_t VolumeBuffer::Reshape(int32_t sampleBytes, int32_t depth, int32_t width, int32_t height, int32_t alignment,
                              float originX, float originY, float originZ, int32_t fullWidth, int32_t fullHeight,
                              int32_t fullDepth, uint8_t channels, float budgetMB) {
  const Layout layout = LayoutFor(sampleBytes, depth, width, height, alignment, channels);
  if (!layout.valid) return 0;
  // Reuses any block already present, including a wrapped one. m_byteCount is left unchanged, so
  // it keeps the block's full size and a later reshape up to that size can reuse the block again.
  if (m_data != nullptr && layout.bytes <= m_byteCount) {
    // The new table is complete before anything changes, so a failure keeps the old volume.
    try {
      m_rows = RowTable(m_data, layout);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    SetShape(layout.stride, layout.alignment, width, height, depth, channels);
    SetPlacement(originX, originY, originZ, fullWidth, fullHeight, fullDepth);
    return 1;
  }
  // A budget of 256 MB is 256000000 bytes. A layout of that many bytes or more returns 0 and keeps
  // the old volume; a smaller one goes to Allocate, which releases the old volume first.
  const auto budgetBytes = platform::FloatToInt<uint64_t>(budgetMB * 1000000.0f + 0.5f);
  if (budgetBytes <= 1 || static_cast<uint64_t>(layout.bytes) >= budgetBytes) return 0;
  return Allocate(sampleBytes, depth, width, height, alignment, originX, originY, originZ, fullWidth, fullHeight,
                  fullDepth, channels);
}

void VolumeBuffer::ReleaseVolume() {
  if (m_data != nullptr && !m_wrapped) platform::ReleaseBlock(m_data, m_allocatedBytes);
  // Swapping with an empty vector gives up the table's capacity, which clear() would keep.
  std::vector<uint8_t*>().swap(m_rows);
  m_data = nullptr;
  m_allocatedBytes = 0;
  m_width = m_height = m_depth = 0;
  m_stride = m_alignment = 0;
  m_byteCount = 0;
  m_pixelSize = 0.0f;
  m_channels = 1;
  m_ratioYX = m_ratioZX = 1.0f;
  m_wrapped = 0;
}
