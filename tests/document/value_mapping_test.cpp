#include "document/value_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

// Every 16-bit value, then a run whose length leaves a tail after the wide steps, read from an odd
// address and written to one.
std::vector<uint16_t> AllValues() {
  std::vector<uint16_t> values(65536 + 23);
  for (size_t i = 0; i < values.size(); ++i) values[i] = uint16_t(i * 40503u);
  return values;
}

TEST(ValueMapping, MappedSamplesAreTheTablesEntriesForEveryWindow) {
  struct Case {
    const char* name;
    std::unique_ptr<ByteTable> table;
  };
  Case cases[] = {{"reader full range", ReaderWindowTable(0.0f, 65535.0f)},
                  {"reader empty window", ReaderWindowTable(5.0f, 5.0f)},
                  {"reader window", ReaderWindowTable(1000.0f, 30000.0f)},
                  {"copy full range", CopyWindowTable(0, 65535)},
                  {"copy window", CopyWindowTable(200, 4000)},
                  {"memory window", MemoryWindowTable(0.0f, 65535.0f)}};
  const std::vector<uint16_t> values = AllValues();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A table that computes instead of looking up must hold what it computes.
    if (c.table->highByte) {
      for (uint32_t v = 0; v < 65536; ++v) ASSERT_EQ((*c.table)[v], v >> 8) << v;
    }
    for (const vector_isa::Isa isa : vector_isa::AvailableIsas())
      for (size_t offset : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(testing::Message() << "isa " << int(isa) << " offset " << offset);
        std::vector<uint8_t> out(values.size() + 2, 0xAB);
        const size_t count = values.size() - offset;
        MapSamples(isa, *c.table, values.data() + offset, out.data() + 1, count);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(out[i + 1], (*c.table)[values[i + offset]]) << i;
        EXPECT_EQ(out[0], 0xAB);  // nothing written before the output or after it
        EXPECT_EQ(out[count + 1], 0xAB);
      }
  }
  // The full-range windows are the ones computed.
  EXPECT_TRUE(cases[0].table->highByte);
  EXPECT_TRUE(cases[1].table->highByte);
  EXPECT_FALSE(cases[2].table->highByte);
  EXPECT_TRUE(cases[3].table->highByte);
  EXPECT_FALSE(cases[4].table->highByte);
}

// The reader windows are computed in vectors (an estimate by the reciprocal, divided where it is close
// to an integer): every set must give the table's bytes, for ends on and between integers, outside the
// sample range, tiny and huge widths, and windows drawn at random.
TEST(ValueMapping, EveryVectorSetMapsReaderWindowsToTheTablesBytes) {
  std::vector<std::pair<float, float>> windows = {
      {1000.5f, 40000.0f}, {1000.0f, 5000.0f},   {0.0f, 1.0f},       {65534.0f, 65535.0f}, {-5.0f, 70000.0f},
      {0.25f, 65535.0f},   {0.0f, 65535.5f},     {-0.5f, 254.5f},    {100.0f, 355.0f},     {255.0f, 510.0f},
      {1000.0f, 1000.0001f}, {-1e-40f, 1e-40f},  {-1e30f, 1e30f},    {-3e38f, 3e38f},      {70000.0f, 80000.0f},
      {-20.0f, -10.0f},    {30000.0f, 1e35f},     {-1e29f, 1e29f}};
  std::mt19937 random(39);
  std::uniform_real_distribution<float> start(-100.0f, 65600.0f), exponent(-3.0f, 5.0f);
  for (int k = 0; k < 300; ++k) {
    const float low = start(random);
    // A width below the spacing of floats at `low` becomes that spacing.
    windows.push_back({low, std::max(low + std::pow(10.0f, exponent(random)), std::nextafter(low, 1e9f))});
  }
  const std::vector<uint16_t> values = AllValues();
  for (const vector_isa::Isa isa : vector_isa::AvailableIsas()) {
    for (const auto& [low, high] : windows) {
      SCOPED_TRACE(testing::Message() << "isa " << int(isa) << " window " << low << " .. " << high);
      const auto table = ReaderWindowTable(low, high);
      ASSERT_TRUE(table->readerWindow);
      std::vector<uint8_t> out(values.size() - 1), expected(values.size() - 1);
      MapSamples(isa, *table, values.data() + 1, out.data(), out.size());
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = (*table)[values[i + 1]];
      const auto differs = std::mismatch(out.begin(), out.end(), expected.begin());
      ASSERT_TRUE(differs.first == out.end()) << "sample " << values[size_t(differs.first - out.begin()) + 1]
                                              << ": " << int(*differs.first) << ", table " << int(*differs.second);
    }
  }
}

// Streamed stores write what MapSamples writes, from any alignment and across the pieces it maps at a
// time, and nothing around it.
TEST(ValueMapping, StreamedSamplesAreTheMappedOnes) {
  const auto table = ReaderWindowTable(1000.5f, 40000.0f);
  const std::vector<uint16_t> values = AllValues();
  for (const size_t offset : {size_t{0}, size_t{1}, size_t{7}, size_t{15}})
    for (const size_t count : {size_t{0}, size_t{9}, size_t{16}, size_t{4096 + 17}, values.size() - 16}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " count " << count);
      std::vector<uint8_t> streamed(count + 32, 0xAB), mapped(count + 32, 0xAB);
      MapSamplesStreaming(*table, values.data(), streamed.data() + offset, count);
      MapSamples(*table, values.data(), mapped.data() + offset, count);
      ASSERT_TRUE(streamed == mapped);
    }
}

}  // namespace
