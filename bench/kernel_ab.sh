#!/usr/bin/env bash
# Compares the SSE2 and AVX2 kernel sets of two revisions in one process (see README.md,
# "Comparing kernel versions"). Run from the repository after building the release preset:
#
#   bench/kernel_ab.sh OLD_REV NEW_REV ROUNDS KIND MODE OPACITY LEVEL [KIND MODE OPACITY LEVEL]...
#
# A revision is a git revision or "work" (the files in the work tree). Each variant's
# kernel files get renamed install functions and are linked, with the release build's
# engine library, into one driver. The driver is built twice, with the variants in both
# link orders, because where the linker puts a loop moves its speed by up to a third on
# some processors; both orders are run and reported.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 7 ]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
old=$1 new=$2
shift 2
cases=("$@") # ROUNDS, then the cases
lib=build/release/libengine.a
[ -f "$lib" ] || { echo "kernel_ab: build the release preset first ($lib missing)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files="blend_kernels_sse2.cpp blend_kernels_avx2.cpp blend_kernels_simd.inc bilinear_simd.inc"
flags=(-std=c++20 -O2 -DNDEBUG -Isrc)
variant() { # name revision
  mkdir -p "$work/$1"
  for f in $files; do
    if [ "$2" = work ]; then cp "src/layers/$f" "$work/$1/$f"; else git show "$2:src/layers/$f" >"$work/$1/$f"; fi
  done
  for set in Sse2 Avx2; do
    local lower=${set,,}
    sed -e "s|#include \"layers/blend_kernels_simd.inc\"|#include \"$work/$1/blend_kernels_simd.inc\"|" \
        -e "s|#include \"layers/bilinear_simd.inc\"|#include \"$work/$1/bilinear_simd.inc\"|" \
        -e "s|void Install${set}Kernels(|void Install${set}Kernels_$1(|" \
        -e "s|^namespace vx {|namespace vx { void Install${set}Kernels_$1(PixelRoutines\&);|" \
        "$work/$1/blend_kernels_$lower.cpp" >"$work/v_$1_$lower.cpp"
    c++ "${flags[@]}" -c "$work/v_$1_$lower.cpp" -o "$work/v_$1_$lower.o"
  done
}
variant old "$old"
variant new "$new"
libs=(build/release/libengine.a build/release/libplatform_headless.a build/release/libplatform_posix.a
      -lpthread -lz -lpng -ldeflate -lfreetype -lpixman-1)
for order in "old new" "new old"; do
  read -r first second <<<"$order"
  objects=("$work/v_${first}_sse2.o" "$work/v_${first}_avx2.o" "$work/v_${second}_sse2.o"
           "$work/v_${second}_avx2.o")
  c++ "${flags[@]}" "-DVARIANTS=V($first) V($second)" bench/kernel_ab/driver.cpp "${objects[@]}" \
    "${libs[@]}" -o "$work/driver"
  echo "== link order: $order"
  "$work/driver" "${cases[@]}"
done
