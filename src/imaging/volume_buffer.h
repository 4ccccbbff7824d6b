// VolumeBuffer: a volume (or a volume of interest cut from a dataset) in one contiguous pixel block with
// a table of row pointers. Row (y, z) is entry y + z * height of the table and starts at
// data + (y + z * height) * stride. The sample width (8 or 16 bit) is not stored: the operations that
// depend on it take it as a template argument, and the caller uses the one that matches its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class VolumeBuffer {
 public:
  // The constructor lays out an 8-bit volume; a zero size gives an empty buffer whose pixel size is 1.
  explicit VolumeBuffer(int32_t depth = 0, int32_t width = 0, int32_t height = 0, int32_t alignment = 4,
                        float originX = 0.0f, float originY = 0.0f, float originZ = 0.0f, int32_t fullWidth = 0,
                        int32_t fullHeight = 0, int32_t fullDepth = 0, uint8_t channels = 1);
  ~VolumeBuffer();
  VolumeBuffer(const VolumeBuffer&) = delete;
  VolumeBuffer& operator=(const VolumeBuffer&) = delete;

  // Gives the buffer an owned, zeroed pixel block. A zero depth, width or height returns 1 and keeps
  // what the buffer holds. Sample is uint8_t or uint16_t.
  template <class Sample = uint8_t>
  int32_t AllocateVolume(int32_t depth, int32_t width, int32_t height, int32_t alignment, float originX,
                         float originY, float originZ, int32_t fullWidth, int32_t fullHeight, int32_t fullDepth,
                         uint8_t channels);
  // Lays the row table over caller memory (never freed here). Note the argument order.
  template <class Sample = uint8_t>
  int32_t WrapVolumeMemory(void* data, int32_t width, int32_t height, int32_t depth, uint8_t channels,
                           int32_t alignment);
  // Re-lays the rows inside the existing block when it is large enough, else allocates when the new
  // block stays below the budget (megabytes of 1000000 bytes).
  template <class Sample = uint8_t>
  int32_t ReshapeOrAllocate(int32_t depth, int32_t width, int32_t height, int32_t alignment, float originX,
                            float originY, float originZ, int32_t fullWidth, int32_t fullHeight, int32_t fullDepth,
                            uint8_t channels, float budgetMB);
  void ReleaseVolume();

  float GetVoxelAspectZ() const { return m_ratioZX; }
  bool IsEmpty() const { return m_data == nullptr; }

  template <class Sample>
  Sample* Row(int32_t y, int32_t z) const {
    return reinterpret_cast<Sample*>(m_rows[static_cast<size_t>(y) + static_cast<size_t>(z) * size_t(m_height)]);
  }
  // Bytes from one slice to the next (the block is contiguous).
  int64_t SliceBytes() const { return int64_t{m_stride} * m_height; }

  std::vector<uint8_t*> m_rows;  // the row table: height x depth entries
  uint8_t m_channels = 1;        // samples per pixel: 1 grey, 3 RGB
  int32_t m_depth = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_fullWidth = 0;  // size of the whole dataset the volume belongs to
  int32_t m_fullHeight = 0;
  int32_t m_fullDepth = 0;
  float m_originX = 0.0f;  // the first voxel's position in the whole dataset
  float m_originY = 0.0f;
  float m_originZ = 0.0f;
  float m_centreX = 0.0f;  // half the full sizes
  float m_centreY = 0.0f;
  float m_centreZ = 0.0f;
  int32_t m_stride = 0;      // bytes per row
  int32_t m_alignment = 0;   // 2, 4 or 8; 1 for any other request
  int64_t m_byteCount = 0;   // size of the pixel block (its capacity after a reshape)
  uint8_t* m_data = nullptr;
  float m_pixelSize = 0.0f;  // x voxel size in mm; 0 when unknown
  float m_ratioYX = 1.0f;    // y voxel size / x voxel size
  float m_ratioZX = 1.0f;    // z voxel size / x voxel size
  int32_t m_wrapped = 0;     // 1: the block belongs to the caller

 private:
  int32_t Allocate(int32_t sampleBytes, int32_t depth, int32_t width, int32_t height, int32_t alignment,
                   float originX, float originY, float originZ, int32_t fullWidth, int32_t fullHeight,
                   int32_t fullDepth, uint8_t channels);
  int32_t Wrap(int32_t sampleBytes, void* data, int32_t width, int32_t height, int32_t depth, uint8_t channels,
               int32_t alignment);
  int32_t Reshape(int32_t sampleBytes, int32_t depth, int32_t width, int32_t height, int32_t alignment,
                  float originX, float originY, float originZ, int32_t fullWidth, int32_t fullHeight,
                  int32_t fullDepth, uint8_t channels, float budgetMB);
  void SetShape(int32_t stride, int32_t alignment, int32_t width, int32_t height, int32_t depth, uint8_t channels);
  void SetPlacement(float originX, float originY, float originZ, int32_t fullWidth, int32_t fullHeight,
                    int32_t fullDepth);

  size_t m_allocatedBytes = 0;  // length of the owned block, for its release
};

template <class Sample>
int32_t VolumeBuffer::AllocateVolume(int32_t depth, int32_t width, int32_t height, int32_t alignment, float originX,
                                     float originY, float originZ, int32_t fullWidth, int32_t fullHeight,
                                     int32_t fullDepth, uint8_t channels) {
  static_assert(sizeof(Sample) == 1 || sizeof(Sample) == 2, "volumes hold 8-bit or 16-bit samples");
  return Allocate(sizeof(Sample), depth, width, height, alignment, originX, originY, originZ, fullWidth, fullHeight,
                  fullDepth, channels);
}

template <class Sample>
int32_t VolumeBuffer::WrapVolumeMemory(void* data, int32_t width, int32_t height, int32_t depth, uint8_t channels,
                                       int32_t alignment) {
  static_assert(sizeof(Sample) == 1 || sizeof(Sample) == 2, "volumes hold 8-bit or 16-bit samples");
  return Wrap(sizeof(Sample), data, width, height, depth, channels, alignment);
}

template <class Sample>
int32_t VolumeBuffer::ReshapeOrAllocate(int32_t depth, int32_t width, int32_t height, int32_t alignment,
                                        float originX, float originY, float originZ, int32_t fullWidth,
                                        int32_t fullHeight, int32_t fullDepth, uint8_t channels, float budgetMB) {
  static_assert(sizeof(Sample) == 1 || sizeof(Sample) == 2, "volumes hold 8-bit or 16-bit samples");
  return Reshape(sizeof(Sample), depth, width, height, alignment, originX, originY, originZ, fullWidth, fullHeight,
                 fullDepth, channels, budgetMB);
}
