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
ctest --preset ci

echo "== layout and format checks =="
bash scripts/check-sources.sh

echo "== fuzz =="
bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
