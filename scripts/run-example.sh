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
rm -rf "$frames" build/example-messages.txt
mkdir -p "$frames"
echo "run-example: no display available; running $example headless for 600 frames,"
echo "run-example: writing every frame to $frames/"
# The player's clicks that page through the story window, and its text as it is read.
input=()
if [ -f "examples/$example/clicks.input" ]; then
  input=(--input "examples/$example/clicks.input")
fi
build/release/vxrun --headless --frames 600 --dump-frames "$frames" "${input[@]}" \
  --message-log build/example-messages.txt "$game"
echo "run-example: done: $(ls "$frames" | wc -l) frames in $frames/"
echo "run-example: the story text as shown: build/example-messages.txt"
