/*
 * Detects at run time the widest vector instruction set the processor offers, lowers it to the cap
 * read from an environment variable, and keeps the result for every later call. AvailableIsas
 * lists the sets up to that result.
 */
#include "imaging/vector_isa.h"

#include <cstdio>
#include <cstdlib>

namespace vector_isa {

namespace {

bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool HasAvx512() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

constexpr const char* kNames[] = {"base", "avx2", "avx512"};

}  // namespace

const char* Name(Isa isa) { return kNames[int(isa)]; }

std::optional<Isa> FromName(std::string_view name) {
  for (const Isa isa : {Isa::kBase, Isa::kAvx2, Isa::kAvx512})
    if (name == kNames[int(isa)]) return isa;
  return std::nullopt;
}

Isa Capped(Isa widest, const char* setting) {
  if (setting == nullptr || *setting == '\0') return widest;
  const std::optional<Isa> cap = FromName(setting);
  if (!cap) {
    std::fprintf(stderr, "PALLASKOP_ISA=%s is none of base, avx2, avx512; ignored\n", setting);
    return widest;
  }
  // Compares by the enum's order kBase < kAvx2 < kAvx512, so a cap of avx512 on a processor whose
  // widest set is avx2 yields avx2.
  return *cap < widest ? *cap : widest;
}

Isa BestIsa() {
  // A function-local static, so detection and the environment lookup run once, at the first call,
  // even when several threads call at once.
  static const Isa best =
      Capped(HasAvx512() ? Isa::kAvx512 : (HasAvx2() ? Isa::kAvx2 : Isa::kBase), std::getenv("PALLASKOP_ISA"));
  return best;
}

std::vector<Isa> AvailableIsas() {
  std::vector<Isa> isas{Isa::kBase};
  if (BestIsa() >= Isa::kAvx2) isas.push_back(Isa::kAvx2);
  if (BestIsa() >= Isa::kAvx512) isas.push_back(Isa::kAvx512);
  return isas;
}

}  // namespace vector_isa
