#!/usr/bin/env bash
# scripts/run.sh without an X display: it stops at once with a non-zero status, says why on
# stderr with the way to run it on a virtual display, and installs and builds nothing (stub
# apt-get, sudo and cmake first on PATH record any call). A Wayland display alone does not do.
# Usage: RunScriptTest.sh <repository root>
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get sudo cmake; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

failures=0
fail() {
  echo "FAILED ($1): $2"
  failures=$((failures + 1))
}

# check NAME ENV-ARGUMENTS...: runs run.sh under `env ENV-ARGUMENTS`.
check() {
  local name=$1; shift
  rm -f "$work/calls"
  env "$@" PATH="$work/bin:$PATH" timeout 120 bash "$root/scripts/run.sh" \
    >"$work/stdout" 2>"$work/stderr" </dev/null
  local status=$?
  [[ $status -ne 0 && $status -ne 124 ]] || fail "$name" "exit status $status"
  grep -q 'Veltrano needs an X display' "$work/stderr" || fail "$name" "no message on stderr"
  grep -qF 'bash scripts/install-deps.sh && xvfb-run -a bash scripts/run.sh' "$work/stderr" \
    || fail "$name" "no hint on stderr"
  [[ ! -e "$work/calls" ]] || fail "$name" "called: $(tr '\n' ';' <"$work/calls")"
  echo "--- $name: status $status, stderr:"
  cat "$work/stderr"
}

check "DISPLAY unset" -u DISPLAY -u WAYLAND_DISPLAY
check "DISPLAY empty" DISPLAY=
check "Wayland only" -u DISPLAY WAYLAND_DISPLAY=wayland-0

if [[ $failures -ne 0 ]]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
