#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UBSan, in build-fuzz/), writes their
# seeds and dictionaries (fuzz/make_seeds.py) and runs them:
#   scripts/fuzz.sh [TARGET...] [SECONDS]
# Every target when none is named, SECONDS each (default 60), PALLASKOP_FUZZ_JOBS at once (default 3).
# A rerun only builds what changed and regenerates the seeds when their sources did.
# New inputs collect in build-fuzz/fuzz-corpus/<target>/, findings in build-fuzz/fuzz-findings/.
# Prints one line per target with its executions; exits non-zero when a target found something (a crash,
# a leak, a timeout or an allocation above the limit); inputs slower than 10 s are kept and counted.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
pallaskop_install_packages || exit 1
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

seconds=60
targets=()
for arg in "$@"; do
  if [[ $arg =~ ^[0-9]+$ ]]; then seconds=$arg; else targets+=("$arg"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" _fuzz.cpp)"); done
fi
for t in "${targets[@]}"; do
  [ -f "fuzz/${t}_fuzz.cpp" ] || { echo "no fuzz target '$t' (fuzz/${t}_fuzz.cpp)"; exit 2; }
done

dir=build-fuzz
pallaskop_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPALLASKOP_FUZZ=ON || exit 1
build_targets=(fuzz_seed_writer)
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$dir" -j "${PALLASKOP_JOBS:-4}" --target "${build_targets[@]}" || exit 1

seeds=$dir/fuzz-seeds
if [ ! -d "$seeds" ] || [ -n "$(find fuzz tests/formats -newer "$seeds/.stamp" \( -name '*.py' -o -path 'fuzz/regressions/*' \) 2>/dev/null)" ] ||
   [ "$dir/bin/fuzz_seed_writer" -nt "$seeds/.stamp" ]; then
  echo "== seeds"
  mkdir -p "$seeds"
  /usr/bin/python3 fuzz/make_seeds.py "$dir/bin/fuzz_seed_writer" "$seeds" || exit 1
  touch "$seeds/.stamp"
fi

mkdir -p "$dir/fuzz-findings" "$dir/fuzz-logs"
# The targets' input folders, also those of a target that crashed or was stopped, stay inside the tree.
export TMPDIR=$PWD/$dir/fuzz-tmp
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
run_target() {  # run_target <name>: fuzzes into the target's corpus, starting from its seeds
  local t=$1 corpus=$dir/fuzz-corpus/$1 mode=(-max_total_time="$seconds")
  mkdir -p "$corpus"
  # PALLASKOP_FUZZ_SEEDS_ONLY=1 (the test run) only replays the seeds: a check that every target builds
  # and every seed passes, the same on every run, while mutation is for longer runs that look for faults.
  if [ "${PALLASKOP_FUZZ_SEEDS_ONLY:-0}" = 1 ]; then
    mode=(-runs=0)
    corpus=$seeds/$t
  fi
  # Single allocations above PALLASKOP_FUZZ_MALLOC_MB count as findings (a reader reserving what the
  # file cannot fill); raise it to fuzz past a known one.
  "$dir/bin/fuzz_$t" "${mode[@]}" -timeout=20 -rss_limit_mb=3072 \
    -malloc_limit_mb="${PALLASKOP_FUZZ_MALLOC_MB:-2048}" -print_final_stats=1 \
    -dict="$seeds/$t.dict" -artifact_prefix="$dir/fuzz-findings/$t-" "$corpus" "$seeds/$t" \
    >"$dir/fuzz-logs/$t.log" 2>&1
}

echo "== fuzzing ${#targets[@]} targets for $seconds s each, ${PALLASKOP_FUZZ_JOBS:-3} at once"
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "${PALLASKOP_FUZZ_JOBS:-3}" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
for t in "${targets[@]}"; do
  log=$dir/fuzz-logs/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  slow=$(grep -c 'Test unit written to .*-slow-unit-' "$log")
  if grep -q -E '^==[0-9]+==ERROR|runtime error|^SUMMARY|Test unit written to .*-(crash|leak|timeout|oom)-' "$log"; then
    echo "  $t: FINDING after ${runs:-?} executions: $(grep -m1 -E 'Test unit written to .*-(crash|leak|timeout|oom)-' "$log")"
    status=1
  else
    kept=""
    [ "$slow" -gt 0 ] && kept=", $slow slow inputs kept"
    echo "  $t: ${runs:-?} executions in ${time:-?} s, no finding$kept"
  fi
done
exit $status
