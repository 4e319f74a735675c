#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_HARNESS]
# A crash, a leak or a time-out stops the run with the failing input in build/fuzz/findings/.
# For long runs: FUZZ_RUNS=N stops each harness after N inputs instead (the time limit still
# holds), and FUZZ_KEEP_SEEDS=1 merges the inputs that raised coverage into fuzz/seeds/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Leaks that system libraries keep for the life of the process (the font library's caches) are
# the same ones the engine tests suppress; the engine's own leaks are still reported.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

findings=build/fuzz/findings
mkdir -p "$findings"
shopt -s nullglob
harnesses=(build/fuzz/fuzz/*_fuzz)
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "fuzz: no harnesses built" >&2
  exit 1
fi
for harness in "${harnesses[@]}"; do
  name=$(basename "$harness")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  echo "fuzz: $name for ${seconds}s"
  runs=()
  [ -n "${FUZZ_RUNS:-}" ] && runs=(-runs="$FUZZ_RUNS")
  "$harness" -max_total_time="$seconds" "${runs[@]}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/$name-" -print_final_stats=0 "$corpus" "${seeds[@]}" \
    2>"build/fuzz/$name.log" || { tail -n 40 "build/fuzz/$name.log" >&2; exit 1; }
  if [ "${FUZZ_KEEP_SEEDS:-0}" = 1 ]; then
    mkdir -p "fuzz/seeds/$name"
    before=$(ls "fuzz/seeds/$name" | wc -l)
    "$harness" -merge=1 -timeout=10 -rss_limit_mb=2048 "fuzz/seeds/$name" "$corpus" \
      2>>"build/fuzz/$name.log"
    echo "fuzz: $name: $(($(ls "fuzz/seeds/$name" | wc -l) - before)) new seeds kept"
  fi
done
echo "fuzz: ${#harnesses[@]} harnesses ran clean"
