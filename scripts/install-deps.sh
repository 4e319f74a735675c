#!/usr/bin/env bash
# Installs the Debian packages the engine, its tools and its tests need; only what is missing.
# Runs as root, or through sudo when it is available.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libxtst-dev
  libgl-dev libegl-dev libgles-dev libopengl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  xvfb xauth x11-utils xfonts-base
  libfreetype-dev libfontconfig-dev fontconfig libharfbuzz-dev
  fonts-ipafont-gothic fonts-ipafont-mincho
  zlib1g-dev libdeflate-dev libpng-dev libjpeg62-turbo-dev libgif-dev
  libogg-dev libvorbis-dev libsamplerate0-dev libspeexdsp-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libpixman-1-dev clang clang-format lua5.4 time ffmpeg
)
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "${missing[@]}"
