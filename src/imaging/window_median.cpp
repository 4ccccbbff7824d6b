/*
 * Computes, for a run of count neighbouring pixels, the median of each (2hx+1) x (2hy+1) window,
 * and replaces the pixels that deviate from it. For window sizes that have a median network, one
 * vector is loaded per window element, with lane k holding window x + k, and the network's
 * compare-exchange steps are unrolled at compile time. Other sizes copy each window into scratch
 * and select its middle value. Each kernel is compiled once per element type and instruction set,
 * and the public functions call the entry that the Isa argument indexes in a table.
 */
#include "imaging/window_median.h"

#include <cstring>
#include <utility>

#include "imaging/median_network.h"
#include "imaging/select_kth.h"
#include "imaging/vector_types.h"

namespace window_median {
namespace {

using vector_types::Load;
using vector_types::Vec;

template <class V>
PK_INLINE V Min(V a, V b) {
  // On GCC vectors the comparison yields a lane mask and the conditional picks lane by lane.
  return a < b ? a : b;
}

template <class V>
PK_INLINE V Max(V a, V b) {
  return a < b ? b : a;
}

template <class V, int32_t N, size_t I>
PK_INLINE void Step(V* v) {
  constexpr median_network::Op op = median_network::kNetwork<N>.ops[I];
  // kBoth is a full compare-exchange that leaves the smaller value at a and the larger at b; the
  // other two kinds keep only one side.
  if constexpr (op.keep == median_network::kBoth) {
    const V low = Min(v[op.a], v[op.b]);
    v[op.b] = Max(v[op.a], v[op.b]);
    v[op.a] = low;
  } else if constexpr (op.keep == median_network::kMin) {
    v[op.a] = Min(v[op.a], v[op.b]);
  } else {
    v[op.b] = Max(v[op.a], v[op.b]);
  }
}

// Expands every step of the network as one fold expression; v is marked maybe_unused because an
// empty sequence never reads it.
template <class V, int32_t N, size_t... I>
PK_INLINE void RunNetwork([[maybe_unused]] V* v, std::index_sequence<I...>) {
  (Step<V, N, I>(v), ...);
}

template <class V, class T, int32_t W, size_t... I>
PK_INLINE void LoadWindows(V* v, const T* const* rows, int32_t x, std::index_sequence<I...>) {
  ((v[I] = Load<V>(rows[I / W] + x + I % W)), ...);
}

// Lane k of every vector belongs to window x + k.
template <class V, class T, int32_t HX, int32_t HY>
PK_INLINE void NetworkMedians(const T* const* rows, int32_t count, T* out) {
  constexpr int32_t w = 2 * HX + 1, n = w * (2 * HY + 1);
  constexpr int32_t lanes = int32_t(sizeof(V) / sizeof(T));
  constexpr const median_network::Network& net = median_network::kNetwork<n>;
  for (int32_t x = 0; x < count; x += lanes) {
    V v[n];
    LoadWindows<V, T, w>(v, rows, x, std::make_index_sequence<size_t(n)>{});
    RunNetwork<V, n>(v, std::make_index_sequence<size_t(net.count)>{});
    // The last pass loads full vectors past count but stores only the lanes that remain; for
    // example, count 20 with 16 lanes stores 16 values, then 4.
    const int32_t done = count - x < lanes ? count - x : lanes;
    std::memcpy(out + x, &v[net.output], size_t(done) * sizeof(T));
  }
}

template <class T>
void GatheredMedians(const T* const* rows, int32_t hx, int32_t hy, int32_t count, T* out, T* scratch) {
  // scratch must hold w * h values. For example, hx 2 and hy 3 give 35 values, and the selection
  // takes element 17, the middle one.
  const int32_t w = 2 * hx + 1, h = 2 * hy + 1;
  for (int32_t x = 0; x < count; ++x) {
    for (int32_t r = 0; r < h; ++r) std::memcpy(scratch + size_t(r) * size_t(w), rows[r] + x, size_t(w) * sizeof(T));
    out[x] = SelectKthSmallest(scratch, w * h, w * h / 2);
  }
}

template <class V, class T>
PK_INLINE bool NetworkMediansFor(const T* const* rows, int32_t hx, int32_t hy, int32_t count, T* out) {
  if (hx < 0 || hx > 3 || hy < 0 || hy > 3) return false;
  // With hx and hy from 0 to 3, hy * 8 + hx is a unique key; for example, hx 1 with hy 2 is case
  // 17. The cases match HasNetwork.
  switch (hy * 8 + hx) {
    case 0: NetworkMedians<V, T, 0, 0>(rows, count, out); return true;
    case 1: NetworkMedians<V, T, 1, 0>(rows, count, out); return true;
    case 2: NetworkMedians<V, T, 2, 0>(rows, count, out); return true;
    case 8: NetworkMedians<V, T, 0, 1>(rows, count, out); return true;
    case 9: NetworkMedians<V, T, 1, 1>(rows, count, out); return true;
    case 10: NetworkMedians<V, T, 2, 1>(rows, count, out); return true;
    case 16: NetworkMedians<V, T, 0, 2>(rows, count, out); return true;
    case 17: NetworkMedians<V, T, 1, 2>(rows, count, out); return true;
    case 18: NetworkMedians<V, T, 2, 2>(rows, count, out); return true;
    case 27: NetworkMedians<V, T, 3, 3>(rows, count, out); return true;
    default: return false;
  }
}

// Sixteen pixels at a time in single precision (for positive thresholds), the scalar rule for the rest.
template <class T>
PK_INLINE void ReplaceDeviatingWith(const T* values, const T* medians, int32_t count, float threshold, T* out) {
  using VT = Vec<T, 16 * sizeof(T)>;
  using VI = Vec<int32_t, 64>;
  using VF = Vec<float, 64>;
  int32_t bits;
  std::memcpy(&bits, &threshold, sizeof bits);
  const VI thresholdBits = VI{} + bits;
  int32_t x = 0;
  for (; threshold > 0 && x + 16 <= count; x += 16) {
    const VI v = __builtin_convertvector(Load<VT>(values + x), VI);
    const VI m = __builtin_convertvector(Load<VT>(medians + x), VI);
    const VI signedDifference = v - m, sign = signedDifference >> 31;
    // Absolute difference without a branch: sign is all ones for a negative difference, and (d ^
    // -1) + 1 equals -d.
    const VI difference = (signedDifference ^ sign) - sign;
    const VI zero = m == 0;
    // A zero median is divided by 1 instead (m | 1) so the division stays finite, and the ~zero
    // term of the mask keeps such pixels unchanged.
    const VF deviation = __builtin_convertvector(difference, VF) / __builtin_convertvector(m | (zero & 1), VF);
    // Deviations are finite and not negative, and selective thresholds positive: for such floats the
    // order of their bit patterns as integers is their order as numbers. The comparison is the sign of
    // a difference and the selection bit operations: the compiler splits vector comparisons and
    // ternaries of this width into single lanes.
    const VI replace = ~zero & ((thresholdBits - (VI)deviation) >> 31);
    // Each lane of replace is all ones or all zeros, selecting the median or the value. For
    // example, value 130 with median 100 and threshold 0.25 gives deviation 0.3, which exceeds the
    // threshold, so the lane becomes 100.
    const VT result = __builtin_convertvector((m & replace) | (v & ~replace), VT);
    std::memcpy(out + x, &result, sizeof result);
  }
  // Handles the fewer than 16 pixels left over, or every pixel when the threshold is not positive.
  for (; x < count; ++x) out[x] = Deviates(values[x], medians[x], threshold) ? medians[x] : values[x];
}

// One entry point per element type and instruction set.
#define PK_MEDIAN_ENTRIES(T, suffix, attributes, bytes)                                                        \
  attributes bool NetworkMedians##suffix(const T* const* rows, int32_t hx, int32_t hy, int32_t count, T* out) { \
    return NetworkMediansFor<Vec<T, bytes>, T>(rows, hx, hy, count, out);                                       \
  }                                                                                                             \
  attributes void ReplaceDeviating##suffix(const T* values, const T* medians, int32_t count, float threshold,  \
                                           T* out) {                                                            \
    ReplaceDeviatingWith(values, medians, count, threshold, out);                                               \
  }

// The target attribute lets each entry, and the always-inlined kernels inside it, use that set's
// instructions; the last argument is the set's vector width in bytes.
PK_MEDIAN_ENTRIES(uint8_t, 8Base, , 16)
PK_MEDIAN_ENTRIES(uint16_t, 16Base, , 16)
PK_MEDIAN_ENTRIES(uint8_t, 8Avx2, __attribute__((target("avx2"))), 32)
PK_MEDIAN_ENTRIES(uint16_t, 16Avx2, __attribute__((target("avx2"))), 32)
PK_MEDIAN_ENTRIES(uint8_t, 8Avx512, __attribute__((target("avx512bw,avx512vl"))), 64)
PK_MEDIAN_ENTRIES(uint16_t, 16Avx512, __attribute__((target("avx512bw,avx512vl"))), 64)

// The entry points of one element type, indexed by Isa.
template <class T>
struct Entries {
  // Indexed by int(Isa), so each table lists its entries in the enum's order: base, avx2, avx512.
  bool (*network[3])(const T* const*, int32_t, int32_t, int32_t, T*);
  void (*replace[3])(const T*, const T*, int32_t, float, T*);
};
constexpr Entries<uint8_t> kEntries8 = {{NetworkMedians8Base, NetworkMedians8Avx2, NetworkMedians8Avx512},
                                        {ReplaceDeviating8Base, ReplaceDeviating8Avx2, ReplaceDeviating8Avx512}};
constexpr Entries<uint16_t> kEntries16 = {
    {NetworkMedians16Base, NetworkMedians16Avx2, NetworkMedians16Avx512},
    {ReplaceDeviating16Base, ReplaceDeviating16Avx2, ReplaceDeviating16Avx512}};

const Entries<uint8_t>& EntriesOf(const uint8_t*) { return kEntries8; }
const Entries<uint16_t>& EntriesOf(const uint16_t*) { return kEntries16; }

template <class T>
void MediansOf(Isa isa, const T* const* rows, int32_t hx, int32_t hy, int32_t count, T* out, T* scratch) {
  if (count <= 0) return;
  // The network entry returns false for window sizes that have no network, and only then is
  // scratch used.
  if (!EntriesOf(out).network[int(isa)](rows, hx, hy, count, out)) GatheredMedians(rows, hx, hy, count, out, scratch);
}

}  // namespace

bool HasNetwork(int32_t hx, int32_t hy) {
  // Must agree with the cases of NetworkMediansFor: hx and hy both from 0 to 2, or both equal to
  // 3.
  return (hx >= 0 && hx <= 2 && hy >= 0 && hy <= 2) || (hx == 3 && hy == 3);
}

void Medians(Isa isa, const uint8_t* const* rows, int32_t hx, int32_t hy, int32_t count, uint8_t* out,
             uint8_t* scratch) {
  MediansOf(isa, rows, hx, hy, count, out, scratch);
}

void Medians(Isa isa, const uint16_t* const* rows, int32_t hx, int32_t hy, int32_t count, uint16_t* out,
             uint16_t* scratch) {
  MediansOf(isa, rows, hx, hy, count, out, scratch);
}

void ReplaceDeviating(Isa isa, const uint8_t* values, const uint8_t* medians, int32_t count, float threshold,
                      uint8_t* out) {
  // Unlike Medians, there is no count check here; a count of 0 or less leaves both loops empty.
  kEntries8.replace[int(isa)](values, medians, count, threshold, out);
}

void ReplaceDeviating(Isa isa, const uint16_t* values, const uint16_t* medians, int32_t count, float threshold,
                      uint16_t* out) {
  kEntries16.replace[int(isa)](values, medians, count, threshold, out);
}

}  // namespace window_median
