#!/usr/bin/env bash
# Runs the example game headless under the asan preset for many frames with random scripted
# input (clicks, keys, wheel turns, window events) and prints the peak memory after a short
# and after the full run; the two must stay within a small constant of each other.
#   scripts/soak.sh [FRAMES [SEED]]      defaults: 50000 frames, seed from the clock
# Exit status 1 when a run fails (a sanitizer report, a leak, an error) or memory grows by more
# than SOAK_GROWTH_KB (default 16384 KB).
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-50000}"
seed="${2:-$(date +%s)}"
short=1000
growth_limit_kb="${SOAK_GROWTH_KB:-16384}"

# SOAK_PRESET=ci reuses the ci build (the same sanitizers, warnings as errors).
preset="${SOAK_PRESET:-asan}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target vxrun example_hello

game="build/$preset/examples/hello"
out=build/soak
mkdir -p "$out"
input="$out/input.txt"

# Random input: one action every few frames. Closing the window would end the run, so the
# window events are the ones that leave it open.
RANDOM="$seed"
keys=(RETURN SPACE ESCAPE A Z LEFT RIGHT UP DOWN CONTROL SHIFT F1)
buttons=(left right middle)
{
  echo "# soak input, seed $seed"
  # The largest window comes first (maximized: the whole monitor), so that the short run's
  # peak already holds the biggest pictures a window size needs and the two peaks compare
  # memory that stays, not the largest size drawn so far.
  echo "2 maximize"
  echo "6 restore"
  frame=8
  while [ "$frame" -lt "$frames" ]; do
    case $((RANDOM % 10)) in
      0 | 1 | 2)
        # Clicks stay below the menu bar (rows 0 .. 19), and a right click's popup menu is
        # closed with Escape, so that no click chooses Quit and the run lasts all its frames.
        button=${buttons[$((RANDOM % ${#buttons[@]}))]}
        echo "$frame mouse $((RANDOM % 640)) $((20 + RANDOM % 460))"
        echo "$frame button down $button"
        up=$((frame + 1 + RANDOM % 3))
        echo "$up button up $button"
        if [ "$button" = right ]; then
          echo "$((up + 1)) key down ESCAPE"
          echo "$((up + 2)) key up ESCAPE"
          frame=$((up + 2))
        fi ;;
      3 | 4 | 5)
        key=${keys[$((RANDOM % ${#keys[@]}))]}
        echo "$frame key down $key"
        echo "$((frame + 1 + RANDOM % 5)) key up $key" ;;
      6) echo "$frame wheel $(((RANDOM % 7 - 3) * 120))" ;;
      7) echo "$frame mouse $((RANDOM % 640)) $((RANDOM % 480))" ;;
      8)
        case $((RANDOM % 5)) in
          0) echo "$frame minimize"; echo "$((frame + 2)) restore" ;;
          1) echo "$frame deactivate"; echo "$((frame + 3)) activate" ;;
          2) echo "$frame resize $((320 + RANDOM % 960)) $((240 + RANDOM % 720))" ;;
          3) echo "$frame move $((RANDOM % 800)) $((RANDOM % 600))" ;;
          4) echo "$frame maximize"; echo "$((frame + 4)) restore" ;;
        esac ;;
      9) : ;;
    esac
    frame=$((frame + 1 + RANDOM % 8))
  done
} >"$input"

# Peak resident memory (KB) of one run to FRAMES frames; every run must end cleanly.
run() {
  local count="$1" log="$out/run-$1.log"
  if ! /usr/bin/time -f '%M' -o "$out/peak-$count" "build/$preset/vxrun" --headless --frames "$count" \
      --seed "$seed" --input "$input" --log "$out/engine-$count.log" "$game" >"$log" 2>&1; then
    echo "soak: the run to frame $count failed (seed $seed):" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
  # The example asks the player's name at start; a headless run names the dialog on stderr.
  # Anything else on stderr is a report.
  if grep -v '^input dialog \[Hello\]: What is your name?$' "$log" | grep -q .; then
    echo "soak: the run to frame $count reported (seed $seed):" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
  if ! grep -q "ended after $count frames" "$out/engine-$count.log"; then
    echo "soak: the run to frame $count ended early (seed $seed):" >&2
    grep "ended after" "$out/engine-$count.log" >&2 || true
    exit 1
  fi
  cat "$out/peak-$count"
}

# A smaller quarantine keeps freed memory from counting as growth; leaks are still reported.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=8:detect_leaks=1}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
echo "soak: $(grep -c '^[0-9]' "$input") input actions, seed $seed"
start=$(date +%s)
peak_short=$(run "$short")
echo "soak: peak memory after $short frames: $peak_short KB"
peak_long=$(run "$frames")
echo "soak: peak memory after $frames frames: $peak_long KB ($(($(date +%s) - start)) s in all)"
growth=$((peak_long - peak_short))
echo "soak: growth $growth KB (limit $growth_limit_kb KB)"
if [ "$growth" -gt "$growth_limit_kb" ]; then
  echo "soak: memory grows with the number of frames" >&2
  exit 1
fi
