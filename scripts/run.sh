#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window goes to an X display through Qt's xcb platform; a Wayland desktop provides one
# through XWayland, so WAYLAND_DISPLAY alone does not do. Checked first: without a display,
# installing and building would take minutes for nothing.
if [[ -z "${DISPLAY:-}" ]]; then
  echo "Veltrano needs an X display (DISPLAY is not set)." >&2
  echo "Without a desktop session, run it on a virtual display:" >&2
  echo "  bash scripts/install-deps.sh && xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target veltrano
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
exec build/release/app/veltrano
