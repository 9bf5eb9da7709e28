#!/usr/bin/env bash
# Installs what is missing, then builds and tests three configurations: the optimised build and
# the AddressSanitizer + UndefinedBehaviorSanitizer build run every test, the ThreadSanitizer
# build runs the tests labelled "threading". The program-level tests start their own X servers
# with xvfb-run. The totals of all three come last.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# Leaks of third-party libraries (each with its reason in the file); none of ours.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan-third-party.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
summary=()
total_passed=0
total_failed=0
status=0

# run_preset NAME [ctest arguments...]
run_preset() {
  local preset=$1; shift
  local log=build/$preset-ctest.log
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
    summary+=("$preset: build failed")
    status=1
    return
  fi
  echo "=== $preset: test"
  ctest --test-dir "build/$preset" -j "$jobs" --output-on-failure --timeout 300 "$@" 2>&1 | tee "$log"
  # A sanitizer can abort at start when the kernel randomises addresses more than it expects:
  # run that build again with randomisation off.
  if grep -q -E 'unexpected memory mapping|Shadow memory range interleaves|ASan init calls itself' "$log" \
     && command -v setarch >/dev/null 2>&1; then
    echo "=== $preset: sanitizer could not start; again with address randomisation off"
    setarch "$(uname -m)" -R ctest --test-dir "build/$preset" -j "$jobs" --output-on-failure \
      --timeout 300 "$@" 2>&1 | tee "$log"
  fi
  local line passed failed count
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
}

format_check
run_preset release
run_preset asan
run_preset tsan -L threading

echo
echo "=== totals"
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_failed failed"
exit $status
