#!/usr/bin/env bash
# Host libraries only under src/platform/, and every C++ file formatted by .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

host_includes='#include *<(SDL|GL/|EGL/|GLES|X11/|ft2build|freetype/|fontconfig/|libav|libsw|vorbis/|ogg/|windows\.h)'
if grep -rnE "$host_includes" src --include='*.cpp' --include='*.h' | grep -v '^src/platform/'; then
  echo "check-sources: host library headers outside src/platform/ (above)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ ${#files[@]} -gt 0 ]; then
  clang-format --dry-run --Werror "${files[@]}"
fi
echo "check-sources: ok"
