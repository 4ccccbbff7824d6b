#!/usr/bin/env bash
# Builds everything and runs every test:
#   build/       RelWithDebInfo, the whole program, all tests (GUI tests under xvfb-run when there is no display)
#   build-asan/  the toolkit-free libraries and their tests under AddressSanitizer and UBSan
#   build-tsan/  the threaded tests (the document's among them) under ThreadSanitizer
#   build-fuzz/  every fuzz target (clang, libFuzzer) replaying its seeds (scripts/fuzz.sh)
# Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
pallaskop_install_packages || exit 1

jobs=$(pallaskop_jobs)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
status=0
summary=()

run_build() {  # run_build <name> <dir> <cmake args...>
  local name=$1 dir=$2
  shift 2
  echo "== configure and build $name ($dir)"
  if ! pallaskop_configure "$dir" "$@" || ! cmake --build "$dir" -j "$jobs"; then
    summary+=("$name: BUILD FAILED")
    status=1
    return 1
  fi
}

run_tests() {  # run_tests <name> <dir> [ctest args...]
  local name=$1 dir=$2
  shift 2
  echo "== test $name"
  local log="$dir/ctest-summary.log"
  local runner=()
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1600x1200x24")
  fi
  # The tests' temporary folder is a fresh one of this run: whatever a test (or the program under test)
  # leaves there is a failure, and is removed. It lies under a short root, not in the checkout: the test
  # programs nest their own folders in it, and the sockets there must fit the 107 bytes of an address
  # whatever the length of the checkout's path (the deep-folder tests run the socket tests from far deeper).
  local tmp
  if ! tmp=$(mktemp -d "/tmp/pk-test-$name-XXXXXX"); then
    summary+=("$name: FAILED - no temporary folder")
    status=1
    return 1
  fi
  # mktemp makes it 0700; the tests that drop to another user (read-only rules) must reach their files in it.
  chmod 755 "$tmp"
  if TMPDIR=$tmp "${runner[@]}" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error "$@" 2>&1 |
     tee "$log"; then
    summary+=("$name: $(grep -E 'tests passed' "$log" | tail -1)$(skipped "$log")")
  else
    summary+=("$name: FAILED - $(grep -E 'tests passed|tests failed' "$log" | tail -1)$(skipped "$log")")
    status=1
  fi
  local left
  left=$(find "$tmp" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | head -8 | paste -sd ' ' -)
  if [ -n "$left" ]; then
    summary+=("$name: FAILED - the tests left in the temporary folder: $left")
    status=1
  fi
  rm -rf "$tmp"
}

skipped() {  # skipped <ctest log>: ", N skipped: names" when tests skipped themselves
  local names
  names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1")
  if [ -n "$names" ]; then
    echo ", $(echo "$names" | wc -l) skipped: $(echo "$names" | paste -sd ' ' -)"
  fi
}

start=$(date +%s)
if run_build main build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_tests main build
fi
if run_build asan build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALLASKOP_CORE_ONLY=ON \
     -DPALLASKOP_SANITIZE=address -DPALLASKOP_BENCH=OFF; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests asan build-asan
fi
if run_build tsan build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALLASKOP_CORE_ONLY=ON \
     -DPALLASKOP_SANITIZE=thread -DPALLASKOP_THREADS_TESTS_ONLY=ON -DPALLASKOP_BENCH=OFF; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_tests tsan build-tsan -L threads
fi
echo "== fuzz smoke run"
fuzzlog=$(mktemp)
if PALLASKOP_FUZZ_SEEDS_ONLY=1 scripts/fuzz.sh "${PALLASKOP_FUZZ_SECONDS:-5}" 2>&1 | tee "$fuzzlog"; then
  summary+=("fuzz: $(grep -c 'no finding' "$fuzzlog") targets without a finding")
else
  summary+=("fuzz: FAILED - $(grep -E 'FINDING|no fuzz target|error' "$fuzzlog" | head -3 | paste -sd ' ' -)")
  status=1
fi
rm -f "$fuzzlog"

echo
echo "== summary ($(( $(date +%s) - start )) s)"
printf '  %s\n' "${summary[@]}"
exit $status
