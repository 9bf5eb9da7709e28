#!/usr/bin/env bash
# Installs what is missing, then builds and tests three configurations: the optimised build and
# the AddressSanitizer + UndefinedBehaviorSanitizer build run every test, the ThreadSanitizer
# build runs the tests labelled "threading". The program-level tests start their own X servers
# with xvfb-run. Each test program is one ctest test (or a few shards of one); the number of
# GoogleTest cases each build ran, the wall time of each phase and the totals of all three come
# last.
set -uo pipefail
cd "$(dirname "$0")/.."

phases=()
phase_start=$EPOCHREALTIME
# end_phase NAME: records the wall time since the previous phase ended.
end_phase() {
  local now=$EPOCHREALTIME
  phases+=("$(awk -v name="$1" -v from="$phase_start" -v to="$now" \
               'BEGIN { printf "%-26s %7.1f s", name, to - from }')")
  phase_start=$now
}

bash scripts/install-deps.sh || exit 1
end_phase "install"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# Leaks of third-party libraries (each with its reason in the file); none of ours.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan-third-party.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
summary=()
cases=()
total_passed=0
total_failed=0
status=0

# run_ctest PRESET LOG [ctest arguments...]: every test's output goes to LOG (ctest prefixes each
# line with the test's number); the console gets one line per test.
run_ctest() {
  local preset=$1 log=$2; shift 2
  ctest --test-dir "build/$preset" -j "$jobs" --timeout 300 -V "$@" >"$log" 2>&1
  # A sanitizer can abort at start when the kernel randomises addresses more than it expects:
  # run that build again with randomisation off.
  if grep -q -E 'unexpected memory mapping|Shadow memory range interleaves|ASan init calls itself' "$log" \
     && command -v setarch >/dev/null 2>&1; then
    echo "=== $preset: sanitizer could not start; again with address randomisation off"
    setarch "$(uname -m)" -R ctest --test-dir "build/$preset" -j "$jobs" --timeout 300 -V "$@" \
      >"$log" 2>&1
  fi
  grep -E '^ *[0-9]+/[0-9]+ Test +#' "$log"
}

# show_failures LOG: the whole output of each test that did not pass, as ctest's
# --output-on-failure would show it.
show_failures() {
  local log=$1 number
  for number in $(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(Failed|Timeout|Exception|Not Run)' "$log" \
                  | sed -E 's/.*Test +#([0-9]+):.*/\1/'); do
    echo "--- output of test #$number"
    grep -E "^$number: " "$log"
  done
}

# run_preset NAME [ctest arguments...]
run_preset() {
  local preset=$1; shift
  local log=build/$preset-ctest.log
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
    summary+=("$preset: build failed")
    status=1
    end_phase "$preset: configure+build"
    return
  fi
  end_phase "$preset: configure+build"
  echo "=== $preset: test"
  run_ctest "$preset" "$log" "$@"
  show_failures "$log"
  end_phase "$preset: test"
  local line passed failed count gtest_cases
  gtest_cases=$(grep -oE '\[  PASSED  \] [0-9]+ tests?' "$log" | awk '{ n += $4 } END { print n + 0 }')
  cases+=("$preset: $gtest_cases GoogleTest cases passed")
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z "$line" ]] && grep -q 'No tests were found' "$log"; then
    summary+=("$preset: 0 passed, 0 failed")
    return
  fi
  if [[ -z "$line" ]]; then
    summary+=("$preset: no test result")
    status=1
    return
  fi
  echo "$line"
  grep -A 1000 'The following tests FAILED' "$log" | grep -E '^[[:space:]]+[0-9]+ - '
  failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  count=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((count - failed))
  summary+=("$preset: $passed passed, $failed failed")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  [[ $failed -eq 0 ]] || status=1
}

# Every tracked C++ file keeps the repository's .clang-format layout.
format_check() {
  echo "=== clang-format"
  if git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
    summary+=("clang-format: clean")
  else
    summary+=("clang-format: files need formatting (clang-format -i)")
    status=1
  fi
  end_phase "clang-format"
}

format_check
run_preset release
run_preset asan
run_preset tsan -L threading

echo
echo "=== wall time of each phase"
printf '%s\n' "${phases[@]}"
if command -v ccache >/dev/null 2>&1; then
  echo
  echo "=== compiler cache"
  ccache -s | grep -E 'Hits|Misses|Cache size' || true
fi
echo
echo "=== GoogleTest cases run"
printf '%s\n' "${cases[@]}"
echo
echo "=== totals (ctest tests: one per test program or shard)"
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_failed failed"
exit $status
