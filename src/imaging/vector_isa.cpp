#include "imaging/vector_isa.h"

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

}  // namespace

Isa BestIsa() {
  static const Isa best = HasAvx512() ? Isa::kAvx512 : (HasAvx2() ? Isa::kAvx2 : Isa::kBase);
  return best;
}

std::vector<Isa> AvailableIsas() {
  std::vector<Isa> isas{Isa::kBase};
  if (HasAvx2()) isas.push_back(Isa::kAvx2);
  if (HasAvx512()) isas.push_back(Isa::kAvx512);
  return isas;
}

}  // namespace vector_isa
