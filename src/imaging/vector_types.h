// The GCC vector types the imaging kernels are written over: a kernel is written once over Vec<T,
// Bytes> and inlined (PK_INLINE) into one entry point per instruction set (vector_isa.h); a vector wider
// than the entry point's registers is split by the compiler.
#pragma once

#include <cstring>

#define PK_INLINE inline __attribute__((always_inline))
// Vectors wider than the base instruction set pass only between always-inlined functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vector_types {

// Vec<T, Bytes> holds Bytes / sizeof(T) lanes of T.
template <class T, int Bytes>
struct VecOf {
  typedef T type __attribute__((vector_size(Bytes)));
};
template <class T, int Bytes>
using Vec = typename VecOf<T, Bytes>::type;

// A vector from memory of any alignment.
template <class V>
PK_INLINE V Load(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace vector_types
