#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target veltrano
# The window goes to an X display through Qt's xcb platform; a Wayland desktop provides one
# through XWayland.
if [[ -z "${DISPLAY:-}" ]]; then
  echo "Veltrano needs a graphical display, and none is available (DISPLAY is unset)." >&2
  echo "Run it on a desktop session, or under a virtual one: xvfb-run -a build/release/app/veltrano" >&2
  exit 1
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
exec build/release/app/veltrano
