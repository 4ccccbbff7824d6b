#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "imaging/median_network.h"
#include "imaging/select_kth.h"
#include "imaging/window_median.h"
#include "imaging/window_rows.h"

namespace {

// A comparator network sorts (or selects) every input exactly when it does so for every input of zeros
// and ones. Each bit of a 64-bit word is one such input; min is AND, max is OR. Inputs 0..5 vary within
// a word, the others from word to word, so 2^n / 64 words cover all inputs.
template <int32_t N>
bool SelectsTheMedianOfEveryZeroOneInput() {
  constexpr const median_network::Network& net = median_network::kNetwork<N>;
  constexpr uint64_t kLow[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
  const uint64_t words = N <= 6 ? 1 : uint64_t{1} << (N - 6);
  for (uint64_t word = 0; word < words; ++word) {
    uint64_t v[N];
    for (int32_t i = 0; i < N; ++i) v[i] = i < 6 ? kLow[i] : ((word >> (i - 6)) & 1 ? ~uint64_t{0} : 0);
    for (int32_t o = 0; o < net.count; ++o) {
      const median_network::Op op = net.ops[size_t(o)];
      const uint64_t lo = v[op.a] & v[op.b], hi = v[op.a] | v[op.b];
      v[op.a] = lo;
      v[op.b] = hi;
    }
    // The median of a zero-one input is 1 when there are more ones than positions above the middle.
    uint64_t expected = 0;
    const int32_t inputs = N < 6 ? 1 << N : 64;
    for (int32_t bit = 0; bit < inputs; ++bit) {
      const uint64_t input = (word << 6) | uint64_t(bit);
      const int32_t ones = std::popcount(input & ((uint64_t{1} << N) - 1));
      if (ones > N - 1 - N / 2) expected |= uint64_t{1} << bit;
    }
    const uint64_t used = inputs == 64 ? ~uint64_t{0} : (uint64_t{1} << inputs) - 1;
    if ((v[net.output] & used) != expected) return false;
  }
  return true;
}

TEST(MedianNetwork, SelectsTheMedianOfEveryInput) {
  EXPECT_TRUE(SelectsTheMedianOfEveryZeroOneInput<1>());
  EXPECT_TRUE(SelectsTheMedianOfEveryZeroOneInput<3>());
  EXPECT_TRUE(SelectsTheMedianOfEveryZeroOneInput<5>());
  EXPECT_TRUE(SelectsTheMedianOfEveryZeroOneInput<9>());
  EXPECT_TRUE(SelectsTheMedianOfEveryZeroOneInput<15>());
  EXPECT_TRUE(SelectsTheMedianOfEveryZeroOneInput<25>());
  EXPECT_LT(median_network::kNetwork<25>.count, 120);  // cut well below the full sort of 32 (191)
}

// Every instruction set and both paths (network, gathered selection) against the selection routine,
// with row lengths that end inside a vector.
template <class T>
void ExpectMediansOfRandomRows(uint32_t seed) {
  std::mt19937 random(seed);
  for (window_median::Isa isa : window_median::AvailableIsas())
    for (int32_t hy = 0; hy <= 4; ++hy)
      for (int32_t hx = 0; hx <= 4; ++hx)
        for (int32_t count : {1, 7, 64, 131}) {
          const int32_t w = 2 * hx + 1, h = 2 * hy + 1;
          const size_t length = static_cast<size_t>(count + 2 * hx + window_rows::kReadAhead);
          std::vector<std::vector<T>> rows(static_cast<size_t>(h), std::vector<T>(length));
          for (auto& row : rows)
            for (T& value : row) value = T(random() % 5 == 0 ? random() % 3 : random());  // ties and extremes
          std::vector<const T*> pointers;
          for (const auto& row : rows) pointers.push_back(row.data());
          std::vector<T> out(static_cast<size_t>(count)), scratch(static_cast<size_t>(w * h));
          window_median::Medians(isa, pointers.data(), hx, hy, count, out.data(), scratch.data());
          for (int32_t x = 0; x < count; ++x) {
            std::vector<T> window;
            for (int32_t r = 0; r < h; ++r)
              window.insert(window.end(), rows[size_t(r)].begin() + x, rows[size_t(r)].begin() + x + w);
            ASSERT_EQ(out[size_t(x)], SelectKthSmallest(window.data(), w * h, w * h / 2))
                << "isa " << int(isa) << " window " << w << "x" << h << " pixel " << x;
          }
        }
}

TEST(WindowMedian, EveryPathGivesTheMedian) {
  ExpectMediansOfRandomRows<uint8_t>(1);
  ExpectMediansOfRandomRows<uint16_t>(2);
  EXPECT_TRUE(window_median::HasNetwork(2, 2));
  EXPECT_TRUE(window_median::HasNetwork(3, 3));
  EXPECT_FALSE(window_median::HasNetwork(4, 4));
  EXPECT_FALSE(window_median::HasNetwork(8, 0));
}

TEST(WindowMedian, ReplaceDeviatingFollowsTheSinglePrecisionRule) {
  // value, median, threshold: replaced?
  struct Case {
    uint16_t value, median;
    float threshold;
    bool replaced;
  };
  const Case cases[] = {
      {200, 100, 0.02f, true},   {102, 100, 0.02f, false},  // 2 / 100 equals 0.02f: not greater
      {103, 100, 0.02f, true},   {98, 100, 0.02f, false},   {97, 100, 0.02f, true},
      {255, 0, 0.02f, false},    // a median of 0 never replaces
      {0, 65535, 0.5f, true},    {65535, 1, 1e30f, false}, {1001, 1000, 0.001f, false},
  };
  for (window_median::Isa isa : window_median::AvailableIsas()) {
    // Each case fills a whole vector and a scalar tail.
    for (const Case& c : cases) {
      std::vector<uint16_t> values(21, c.value), medians(21, c.median), out(21, 7);
      window_median::ReplaceDeviating(isa, values.data(), medians.data(), 21, c.threshold, out.data());
      std::vector<uint8_t> values8(21, uint8_t(c.value)), medians8(21, uint8_t(c.median)), out8(21, 7);
      window_median::ReplaceDeviating(isa, values8.data(), medians8.data(), 21, c.threshold, out8.data());
      for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], c.replaced ? c.median : c.value) << c.value << " " << c.median << " isa " << int(isa);
        if (c.value < 256 && c.median < 256) {
          EXPECT_EQ(out8[i], c.replaced ? c.median : c.value) << c.value << " " << c.median << " isa " << int(isa);
        }
      }
    }
  }
}

}  // namespace
