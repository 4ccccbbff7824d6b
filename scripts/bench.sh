#!/usr/bin/env bash
# Builds the benchmarks in Release and runs the named groups (all when none is named). Besides the
# detail it prints one line per compared figure:
#   ratio <group>/<name> = <number>     (the reference's time divided by ours: above 1 is faster)
#   figure <group>/<name> = <number> <unit>
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
pallaskop_install_packages
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
pallaskop_configure build-release -DCMAKE_BUILD_TYPE=Release -DPALLASKOP_BENCH=ON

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
