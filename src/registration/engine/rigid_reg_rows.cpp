// The 2D cost's row kernel, written once over GCC vector types of eight doubles and built per
// instruction set. A row goes in blocks: first the positions of the block, eight pixels at a time; then
// per pixel the inside test, the whole parts and the four neighbours (plain loads, many in flight);
// then the fractions, the mix and the squares, eight at a time. Pixels outside add an exact zero.
#include "registration/engine/rigid_reg_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "imaging/vector_types.h"

namespace rigid_reg_rows {

namespace {

using vector_types::Load;
using vector_types::Vec;
using Doubles = Vec<double, 64>;
#define PK_INLINE_LAMBDA __attribute__((always_inline))

constexpr int32_t kLanes = 8;
constexpr int32_t kBlock = 64;

template <class V>
PK_INLINE void Store(void* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

double LaneTotal(const double (&lanes)[kLanes]) {
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

template <class T>
PK_INLINE RowSum RowSsdVector(const Target<T>& target, const T* reference, const double* columnX,
                              const double* columnY, int32_t width, double rowX, double rowY) {
  RowSum out;
  if (target.width < 2 || target.height < 2) return out;  // no position has four neighbours
  const int64_t W = target.width;
  const double lastX = target.width - 1, lastY = target.height - 1;
  // The samples as 32-bit integers (or floats), converted to double eight at a time.
  using Wide = std::conditional_t<std::is_same_v<T, float>, float, int32_t>;
  const Doubles one = Doubles{} + 1.0, shiftX = Doubles{} + rowX, shiftY = Doubles{} + rowY;
  Doubles squares = {};
  alignas(64) double xs[kBlock], ys[kBlock];
  alignas(64) int32_t whole[2][kBlock];
  alignas(64) Wide r[kBlock], s[4][kBlock];
  for (int32_t i0 = 0; i0 < width; i0 += kBlock) {
    const int32_t n = std::min(kBlock, width - i0);
    const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
    for (int32_t k = 0; k < padded; k += kLanes) {
      Store(xs + k, Load<Doubles>(columnX + i0 + k) + shiftX);
      Store(ys + k, Load<Doubles>(columnY + i0 + k) + shiftY);
    }
    for (int32_t k = 0; k < padded; ++k) {
      const double x = xs[k], y = ys[k];
      // floor(X) < W - 1 is X < W - 1 for a whole W; a NaN fails every comparison.
      if (k < n && x >= 0.0 && y > 0.0 && x < lastX && y < lastY) {
        const int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
        const T* p = target.pixels + (int64_t{yi} * W + xi);
        whole[0][k] = xi, whole[1][k] = yi;
        s[0][k] = p[0], s[1][k] = p[1], s[2][k] = p[W], s[3][k] = p[W + 1];
        r[k] = reference[i0 + k];
        ++out.count;
      } else {
        // A pixel not compared mixes zeros at position 0: its difference is an exact 0.
        xs[k] = ys[k] = 0.0;
        whole[0][k] = whole[1][k] = 0;
        s[0][k] = s[1][k] = s[2][k] = s[3][k] = r[k] = 0;
      }
    }
    for (int32_t k = 0; k < padded; k += kLanes) {
      const auto at = [k](const auto* v) PK_INLINE_LAMBDA {
        return __builtin_convertvector(Load<Vec<std::remove_cvref_t<decltype(*v)>, 32>>(v + k), Doubles);
      };
      const Doubles px = Load<Doubles>(xs + k) - at(whole[0]), py = Load<Doubles>(ys + k) - at(whole[1]);
      const Doubles w00 = (one - px) * (one - py), w10 = px * (one - py), w01 = (one - px) * py, w11 = px * py;
      const Doubles sample = w00 * at(s[0]) + w10 * at(s[1]) + w01 * at(s[2]) + w11 * at(s[3]);
      const Doubles d = at(r) - sample;
      squares += d * d;
    }
  }
  double lanes[kLanes];
  Store(lanes, squares);
  out.sum = LaneTotal(lanes);
  return out;
}

// One entry point per sample type and instruction set.
#define PK_ROW_ENTRY(T, Name, Attribute)                                                                    \
  Attribute RowSum Name(const Target<T>& target, const T* reference, const double* columnX,                 \
                        const double* columnY, int32_t width, double rowX, double rowY) {                   \
    return RowSsdVector<T>(target, reference, columnX, columnY, width, rowX, rowY);                         \
  }
#define PK_ROW_ENTRIES(T, Suffix)                                                                           \
  PK_ROW_ENTRY(T, Base##Suffix, )                                                                           \
  PK_ROW_ENTRY(T, Avx2##Suffix, __attribute__((target("avx2"))))                                            \
  PK_ROW_ENTRY(T, Avx512##Suffix, __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))))
PK_ROW_ENTRIES(uint8_t, 8)
PK_ROW_ENTRIES(uint16_t, 16)
PK_ROW_ENTRIES(float, Float)
#undef PK_ROW_ENTRIES
#undef PK_ROW_ENTRY

template <class T>
struct Entries;
#define PK_ROW_TABLE(T, Suffix)                                                                             \
  template <>                                                                                               \
  struct Entries<T> {                                                                                       \
    static constexpr auto base = Base##Suffix, avx2 = Avx2##Suffix, avx512 = Avx512##Suffix;               \
  };
PK_ROW_TABLE(uint8_t, 8)
PK_ROW_TABLE(uint16_t, 16)
PK_ROW_TABLE(float, Float)
#undef PK_ROW_TABLE

// The AVX-512 entries also use the double-word and quad-word instructions (every processor with
// AVX-512 BW has them, but the dispatch does not assume it).
bool HasAvx512Dq() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = __builtin_cpu_supports("avx512dq");
  return has;
#else
  return false;
#endif
}

// Whether the pixel at (x, y) is compared, and its four neighbours' weights.
struct Bilinear {
  int64_t xi = 0, yi = 0;
  double w00 = 0, w10 = 0, w01 = 0, w11 = 0;
};

bool Sample(double x, double y, int32_t width, int32_t height, Bilinear& b) {
  const double lastX = width - 1, lastY = height - 1;
  // Compared as floating values first, so that no position far outside is ever converted.
  if (!(x >= 0.0) || !(y > 0.0) || !(std::floor(x) < lastX) || !(std::floor(y) < lastY)) return false;
  b.xi = static_cast<int64_t>(x);
  b.yi = static_cast<int64_t>(y);
  const double fx = x - static_cast<double>(b.xi), fy = y - static_cast<double>(b.yi);
  b.w00 = (1 - fx) * (1 - fy), b.w10 = fx * (1 - fy), b.w01 = (1 - fx) * fy, b.w11 = fx * fy;
  return true;
}

}  // namespace

template <class T>
RowSum RowSsd(vector_isa::Isa isa, const Target<T>& target, const T* reference, const double* columnX,
              const double* columnY, int32_t width, double rowX, double rowY) {
  switch (isa) {
    case vector_isa::Isa::kAvx512:
      if (!HasAvx512Dq()) return Entries<T>::avx2(target, reference, columnX, columnY, width, rowX, rowY);
      return Entries<T>::avx512(target, reference, columnX, columnY, width, rowX, rowY);
    case vector_isa::Isa::kAvx2:
      return Entries<T>::avx2(target, reference, columnX, columnY, width, rowX, rowY);
    default:
      return Entries<T>::base(target, reference, columnX, columnY, width, rowX, rowY);
  }
}

template <class T>
RowSum RowSsdPlain(const Target<T>& target, const T* reference, const double* columnX, const double* columnY,
                   int32_t width, double rowX, double rowY) {
  double lanes[kLanes] = {};
  RowSum out;
  for (int32_t i = 0; i < width; ++i) {
    Bilinear b;
    if (!Sample(columnX[i] + rowX, columnY[i] + rowY, target.width, target.height, b)) continue;
    const T* p = target.pixels + (b.yi * target.width + b.xi);
    const T* q = p + target.width;
    const double sample = b.w00 * double(p[0]) + b.w10 * double(p[1]) + b.w01 * double(q[0]) + b.w11 * double(q[1]);
    const double d = double(reference[i]) - sample;
    lanes[i % kLanes] += d * d;
    ++out.count;
  }
  out.sum = LaneTotal(lanes);
  return out;
}

template <class T>
RowSum RowSsdChannels(const Target<T>& target, int32_t channels, const T* reference, const double* columnX,
                      const double* columnY, int32_t width, double rowX, double rowY) {
  RowSum out;
  for (int32_t i = 0; i < width; ++i) {
    Bilinear b;
    if (!Sample(columnX[i] + rowX, columnY[i] + rowY, target.width, target.height, b)) continue;
    const T* p = target.pixels + (b.yi * target.width + b.xi) * channels;
    const T* q = p + int64_t{target.width} * channels;
    const T* r = reference + int64_t{i} * channels;
    for (int32_t c = 0; c < channels; ++c) {
      const double sample = b.w00 * double(p[c]) + b.w10 * double(p[channels + c]) + b.w01 * double(q[c]) +
                            b.w11 * double(q[channels + c]);
      const double d = double(r[c]) - sample;
      out.sum += d * d;
    }
    ++out.count;
  }
  return out;
}

#define PK_ROW_INSTANCES(T)                                                                                 \
  template RowSum RowSsd(vector_isa::Isa, const Target<T>&, const T*, const double*, const double*, int32_t, \
                         double, double);                                                                   \
  template RowSum RowSsdPlain(const Target<T>&, const T*, const double*, const double*, int32_t, double,     \
                              double);                                                                      \
  template RowSum RowSsdChannels(const Target<T>&, int32_t, const T*, const double*, const double*, int32_t, \
                                 double, double);
PK_ROW_INSTANCES(uint8_t)
PK_ROW_INSTANCES(uint16_t)
PK_ROW_INSTANCES(float)
#undef PK_ROW_INSTANCES

}  // namespace rigid_reg_rows
