#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the bundled example game:
# in a window when a display is available, otherwise headless with its frames written to
# build/example-frames/.
set -euo pipefail
cd "$(dirname "$0")/.."
example="${1:-hello}"

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"

game="build/release/examples/$example"
if [ ! -f "$game/vxbin/vxcfg.vbn" ]; then
  echo "run-example: $game was not built" >&2
  exit 1
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run-example: starting $example in a window"
  exec build/release/vxrun "$game"
fi
frames=build/example-frames
rm -rf "$frames"
mkdir -p "$frames"
echo "run-example: no display available; running $example headless for 600 frames,"
echo "run-example: writing every frame to $frames/"
build/release/vxrun --headless --frames 600 --dump-frames "$frames" "$game"
echo "run-example: done: $(ls "$frames" | wc -l) frames in $frames/"
