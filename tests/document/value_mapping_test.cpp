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
