/*
 * Checks how VolumeBuffer lays a block of slices out as rows: the stride is padded to the
 * alignment, the row table runs slice by slice, and placement fields describe the buffer inside a
 * larger dataset. Failed allocations must leave the buffer empty. A reshape reuses the block when
 * it is large enough and otherwise allocates only within a memory budget. Wrapped caller memory
 * stays usable after the buffer is released or destroyed.
 */
#include "imaging/volume_buffer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

// The stride is width × channels × sample size rounded up to the alignment: 101 bytes round to 104
// at 4, 3 × 10 × 2 = 60 rounds to 64 at 8, and 21 rounds to 22 at 2. Alignments of 6 and 0 are
// stored as 1 and add no padding.
TEST(VolumeBuffer, LayoutOfRowsAndStrides) {
  const struct {
    bool wide;
    int32_t width, alignment;
    uint8_t channels;
    int32_t stride, storedAlignment;
  } cases[] = {
      {false, 101, 4, 1, 104, 4}, {false, 101, 6, 1, 101, 1}, {true, 10, 8, 3, 64, 8},
      {false, 7, 2, 3, 22, 2},    {true, 5, 0, 1, 10, 1},     {false, 5, 8, 1, 8, 8},
  };
  for (const auto& c : cases) {
    VolumeBuffer v;
    const int32_t ok = c.wide ? v.AllocateVolume<uint16_t>(2, c.width, 3, c.alignment, 0, 0, 0, 0, 0, 0, c.channels)
                              : v.AllocateVolume<uint8_t>(2, c.width, 3, c.alignment, 0, 0, 0, 0, 0, 0, c.channels);
    ASSERT_EQ(ok, 1) << c.width;
    EXPECT_EQ(v.m_stride, c.stride) << c.width << "/" << c.alignment;
    EXPECT_EQ(v.m_alignment, c.storedAlignment) << c.width << "/" << c.alignment;
    // Two slices of three rows make six rows of one stride each.
    EXPECT_EQ(v.m_byteCount, int64_t{c.stride} * 6);
  }

  VolumeBuffer v(2, 3, 4, 4, 0, 0, 0, 0, 0, 0, 1);  // depth 2, width 3, height 4
  ASSERT_EQ(v.m_rows.size(), 8u);
  // Row(y, z) is m_rows[z × height + y], so row 1 of slice 1 is entry 1 × 4 + 1 = 5.
  EXPECT_EQ(v.Row<uint8_t>(1, 1), v.m_rows[5]);
  EXPECT_EQ(v.m_rows[5], v.m_data + 5 * v.m_stride);
  EXPECT_EQ(v.SliceBytes(), 16);
  EXPECT_EQ(v.Row<uint8_t>(3, 1)[2], 0);  // the block starts zeroed
  EXPECT_EQ(v.m_pixelSize, 0.0f);
  EXPECT_EQ(v.m_ratioYX, 1.0f);
  EXPECT_EQ(v.m_ratioZX, 1.0f);
}

TEST(VolumeBuffer, PlacementInTheWholeDataset) {
  VolumeBuffer v;
  EXPECT_EQ(v.m_pixelSize, 1.0f);  // the empty buffer of the default construction
  EXPECT_TRUE(v.IsEmpty());
  // The arguments after the alignment are origin X, Y and Z, then full width, height and depth.
  // Each centre is half the full size, so 5, 8 and 4 give 2.5, 4 and 2.
  ASSERT_EQ(v.AllocateVolume(4, 6, 8, 4, 10.5f, 2, 3, 5, 0, -1, 1), 1);
  EXPECT_EQ(v.m_fullWidth, 5);
  EXPECT_EQ(v.m_fullHeight, 8);  // 0 and below fall back to the buffer's own size
  EXPECT_EQ(v.m_fullDepth, 4);
  EXPECT_EQ(v.m_centreX, 2.5f);
  EXPECT_EQ(v.m_centreY, 4.0f);
  EXPECT_EQ(v.m_centreZ, 2.0f);
  EXPECT_EQ(v.m_originX, 10.5f);

  v.m_pixelSize = 0.01f;
  v.m_ratioZX = 2.0f;
  // The Z aspect follows m_ratioZX here, not the pixel size.
  EXPECT_EQ(v.GetVoxelAspectZ(), 2.0f);
  uint8_t* data = v.m_data;
  EXPECT_EQ(v.AllocateVolume(0, 6, 8, 4, 0, 0, 0, 0, 0, 0, 1), 1);  // a zero size keeps the volume
  EXPECT_EQ(v.m_data, data);
  EXPECT_EQ(v.m_pixelSize, 0.01f);

  v.ReleaseVolume();
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_TRUE(v.m_rows.empty());
  EXPECT_EQ(v.m_width, 0);
  EXPECT_EQ(v.m_pixelSize, 0.0f);
  EXPECT_EQ(v.m_ratioZX, 1.0f);
  EXPECT_EQ(v.m_fullWidth, 5);  // placement survives the release
  EXPECT_EQ(v.m_originX, 10.5f);
}

TEST(VolumeBuffer, SizesThatDoNotFitFailAndLeaveAnEmptyBuffer) {
  const struct {
    int32_t depth, width, height;
    uint8_t channels;
  } cases[] = {
      {65536, 1, 65536, 1},                                    // 2^32 rows: the row table index overflows
      {2, std::numeric_limits<int32_t>::max(), 1, 3},          // the stride overflows
      {4096, 65536, 32768, 1},                                 // 8 TiB: more than the machine has
      {-1, 10, 10, 1},   {3, -5, 10, 1}, {3, 5, 10, 0},
  };
  for (const auto& c : cases) {
    // Each attempt starts from an allocated 2 × 2 × 2 volume, so a failure must also drop the
    // earlier block.
    VolumeBuffer v(2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(v.AllocateVolume(c.depth, c.width, c.height, 1, 0, 0, 0, 0, 0, 0, c.channels), 0)
        << c.depth << " x " << c.width << " x " << c.height;
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_TRUE(v.m_rows.empty());
    EXPECT_EQ(v.m_byteCount, 0);
  }
}

TEST(VolumeBuffer, ReshapeReusesTheBlockOrAllocatesWithinTheBudget) {
  // Four slices of 100 rows with a stride of 100 make a 40000-byte block.
  VolumeBuffer v(4, 100, 100, 4, 0, 0, 0, 0, 0, 0, 1);
  uint8_t* data = v.m_data;
  v.m_pixelSize = 0.02f;
  v.Row<uint8_t>(0, 0)[0] = 7;
  // Two slices of 80 rows with a stride of 52 need 8320 bytes, which fit. The block, its contents
  // and the pixel size are kept, while the placement takes the new values.
  ASSERT_EQ(v.ReshapeOrAllocate(2, 50, 80, 4, 1, 2, 3, 200, 0, 0, 1, 0.0f), 1);
  EXPECT_EQ(v.m_data, data);
  EXPECT_EQ(v.m_byteCount, 40000);  // the capacity stays
  EXPECT_EQ(v.m_width, 50);
  EXPECT_EQ(v.m_stride, 52);
  EXPECT_EQ(v.m_rows.size(), 160u);
  EXPECT_EQ(v.Row<uint8_t>(1, 1), data + 81 * 52);
  EXPECT_EQ(v.m_pixelSize, 0.02f);
  EXPECT_EQ(v.m_fullWidth, 200);
  EXPECT_EQ(v.m_fullHeight, 80);
  EXPECT_EQ(v.m_originZ, 3.0f);
  EXPECT_EQ(v.Row<uint8_t>(0, 0)[0], 7);

  // Larger than the block: a budget of 0 refuses and keeps the volume.
  EXPECT_EQ(v.ReshapeOrAllocate(4, 200, 100, 4, 0, 0, 0, 0, 0, 0, 1, 0.0f), 0);
  EXPECT_EQ(v.m_data, data);
  EXPECT_EQ(v.m_width, 50);
  EXPECT_EQ(v.ReshapeOrAllocate(0, 200, 100, 4, 0, 0, 0, 0, 0, 0, 1, 100.0f), 0);

  // 100 MB budget: a block of 50 MB (of 1000000 bytes) is allocated, one of exactly 100 MB is not.
  EXPECT_EQ(v.ReshapeOrAllocate(100, 1000, 1000, 4, 0, 0, 0, 0, 0, 0, 1, 100.0f), 0);
  EXPECT_EQ(v.m_data, data);
  ASSERT_EQ(v.ReshapeOrAllocate(50, 1000, 1000, 4, 0, 0, 0, 0, 0, 0, 1, 100.0f), 1);
  EXPECT_EQ(v.m_byteCount, 50000000);
  EXPECT_EQ(v.m_pixelSize, 0.0f);  // a new allocation starts over

  VolumeBuffer wide;
  // With two-byte samples, 10 pixels take 20 bytes a row, and 3 slices of 4 rows take 240 bytes.
  ASSERT_EQ(wide.ReshapeOrAllocate<uint16_t>(3, 10, 4, 2, 0, 0, 0, 0, 0, 0, 1, 1.0f), 1);
  EXPECT_EQ(wide.m_stride, 20);
  EXPECT_EQ(wide.m_byteCount, 240);
  EXPECT_EQ(wide.ReshapeOrAllocate<uint16_t>(3, 12, 4, 2, 0, 0, 0, 0, 0, 0, 1, 1.0f), 1);  // 288 bytes: new block
  EXPECT_EQ(wide.m_byteCount, 288);
}

TEST(VolumeBuffer, WrappedMemoryStaysTheCallers) {
  std::vector<uint16_t> memory(5 * 4 * 3, 0);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint16_t>(i);
  {
    VolumeBuffer v;
    // Wrapped rows are packed: 5 samples of 2 bytes give a stride of 10, and 5 × 4 × 3 samples
    // take 120 bytes.
    ASSERT_EQ(v.WrapVolumeMemory<uint16_t>(memory.data(), 5, 4, 3, 1, 2), 1);
    EXPECT_EQ(v.m_wrapped, 1);
    EXPECT_EQ(v.m_stride, 10);
    EXPECT_EQ(v.m_byteCount, 120);
    EXPECT_EQ(v.m_fullDepth, 3);
    EXPECT_EQ(v.m_centreX, 2.5f);
    // Row 2 of slice 1 is row 1 × 4 + 2 = 6 of the memory, so sample 3 sits at index 6 × 5 + 3 =
    // 33, which holds the value written there.
    EXPECT_EQ(v.Row<uint16_t>(2, 1)[3], 5 * (2 + 4) + 3);
    v.ReleaseVolume();  // frees only the row table
    EXPECT_EQ(v.m_data, nullptr);
    ASSERT_EQ(v.WrapVolumeMemory<uint16_t>(memory.data(), 5, 4, 3, 1, 2), 1);
    EXPECT_EQ(v.WrapVolumeMemory(nullptr, 5, 4, 3, 1, 2), 0);  // refused, and the buffer is emptied
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.m_wrapped, 0);
    ASSERT_EQ(v.WrapVolumeMemory<uint16_t>(memory.data(), 5, 4, 3, 1, 2), 1);
  }  // destroyed while wrapping
  // Writing and reading the vector after the buffer is destroyed shows the memory was neither
  // freed nor changed at index 7.
  memory.back() = 1;  // still the caller's
  EXPECT_EQ(memory[7], 7);
}
