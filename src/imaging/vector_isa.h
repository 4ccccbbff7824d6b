// The vector instruction sets the imaging kernels are built for, and which of them the processor has.
// A kernel is compiled once per set (GCC vector types inlined into one entry point per set, or
// intrinsics) and chosen at run time; every set gives the bytes of the portable loop.
//
// The environment variable PALLASKOP_ISA caps the sets the program uses: "avx512", "avx2" or "base"
// (read once, at the first call), so that the narrower kernels can be measured and tested on a
// processor that has wider ones. A cap above what the processor has changes nothing; an unknown value
// is reported on the standard error and ignored.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vector_isa {

// kBase: 16-byte vectors, which every x86-64 processor has (and other targets build from the same
// source); kAvx2: 32-byte; kAvx512: 64-byte, with byte and word lanes (AVX-512 BW and VL).
enum class Isa { kBase, kAvx2, kAvx512 };

// The widest set the processor has, within the cap.
Isa BestIsa();
// Every set the processor has within the cap, kBase first; the tests compare them.
std::vector<Isa> AvailableIsas();

// The cap's name of a set ("base", "avx2", "avx512"), and the set a name stands for.
const char* Name(Isa isa);
std::optional<Isa> FromName(std::string_view name);
// The set used on a processor whose widest is `widest` under the cap `setting` (the variable's value,
// null when unset).
Isa Capped(Isa widest, const char* setting);

}  // namespace vector_isa
