// The vector instruction sets the imaging kernels are built for, and which of them the processor has.
// A kernel is compiled once per set (GCC vector types inlined into one entry point per set, or
// intrinsics) and chosen at run time; every set gives the bytes of the portable loop.
#pragma once

#include <vector>

namespace vector_isa {

// kBase: 16-byte vectors, which every x86-64 processor has (and other targets build from the same
// source); kAvx2: 32-byte; kAvx512: 64-byte, with byte and word lanes (AVX-512 BW and VL).
enum class Isa { kBase, kAvx2, kAvx512 };

// The widest set the processor has.
Isa BestIsa();
// Every set the processor has, kBase first; the tests compare them.
std::vector<Isa> AvailableIsas();

}  // namespace vector_isa
