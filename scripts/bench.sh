#!/usr/bin/env bash
# Builds the benchmarks in Release and runs the named groups (all when none is named). Besides the
# detail it prints one line per compared figure (PALLASKOP_ISA=avx2|base measures with the instruction
# set capped, see below):
#   ratio <group>/<name> = <number>     (the reference's time divided by ours: above 1 is faster)
#   figure <group>/<name> = <number> <unit>
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
pallaskop_install_packages
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
pallaskop_configure build-release -DCMAKE_BUILD_TYPE=Release -DPALLASKOP_BENCH=ON

# PALLASKOP_ISA=avx2|base caps the instruction set of our kernels (src/imaging/vector_isa.h); the numpy and
# OpenCV references are then kept to the same set, as on a processor that has no more.
case "${PALLASKOP_ISA:-}" in
  avx2 | base)
    export PALLASKOP_ISA
    NPY_DISABLE_CPU_FEATURES=$(/usr/bin/python3 -c "
import numpy.core._multiarray_umath as m
print(' '.join(f for f in m.__cpu_dispatch__ if f.startswith('AVX512') or '$PALLASKOP_ISA' == 'base'))")
    export NPY_DISABLE_CPU_FEATURES
    if [ "$PALLASKOP_ISA" = avx2 ]; then
      export OPENCV_CPU_DISABLE=AVX512-SKX
    else
      export OPENCV_CPU_DISABLE=SSE4.1,SSE4.2,FP16,AVX,AVX2,AVX512-SKX
    fi
    echo "instruction set capped at $PALLASKOP_ISA (numpy without: $NPY_DISABLE_CPU_FEATURES; OpenCV without: $OPENCV_CPU_DISABLE)"
    ;;
  "" | avx512) ;;
  *) echo "PALLASKOP_ISA=$PALLASKOP_ISA is none of base, avx2, avx512"; exit 2 ;;
esac

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  for f in bench/*_bench.cpp; do
    g=$(basename "$f" _bench.cpp)
    groups+=("$g")
  done
fi
targets=()
for g in "${groups[@]}"; do
  [ -f "bench/${g}_bench.cpp" ] || { echo "no benchmark group '$g' (bench/${g}_bench.cpp)"; exit 2; }
  targets+=("bench_$g")
done
cmake --build build-release -j "$(pallaskop_jobs)" --target "${targets[@]}"

out=build-release/bench-results
mkdir -p "$out"
reports=()
status=0
for g in "${groups[@]}"; do
  echo "== $g"
  build-release/bin/bench_"$g" --benchmark_out="$out/$g.json" --benchmark_out_format=json
  if [ -f "bench/${g}_ref.py" ]; then
    echo "-- $g references (bench/${g}_ref.py)"
    /usr/bin/python3 "bench/${g}_ref.py" | tee "$out/$g.ref"
  else
    : > "$out/$g.ref"
  fi
  reports+=("$g")
done
echo
echo "== summary"
for g in "${reports[@]}"; do
  /usr/bin/python3 scripts/bench_report.py "$g" "$out/$g.json" "$out/$g.ref" "bench/$g.ratios" || status=1
done
exit $status
