#!/usr/bin/env bash
# Installs what is missing, builds the ci preset (sanitizers, warnings as errors), runs every
# test, checks the layout rules and formatting, and runs each fuzz harness for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== build (ci preset) =="
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"

echo "== tests =="
# Tests that need something absent (the public image suites beside the checkout, a display
# server) skip with their reason; one line names the suites that did.
log=build/ci/ctest-output.log
status=0
ctest --preset ci --output-junit ctest-junit.xml 2>&1 | tee "$log" || status=$?
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \([A-Za-z0-9_]*\)\..* (Skipped)$/\1/p' "$log" |
  sort -u | paste -sd, - | sed 's/,/, /g')
reason=$(grep -m1 -o 'public test suites not found at [^"&<]*' build/ci/ctest-junit.xml || true)
if [ -n "$skipped" ]; then
  echo "skipped suites: $skipped${reason:+ ($reason)}"
fi
[ "$status" -eq 0 ] || exit "$status"

echo "== layout and format checks =="
bash scripts/check-sources.sh

echo "== fuzz =="
bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
