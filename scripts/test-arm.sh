#!/usr/bin/env bash
# Builds the 64-bit ARM executable (build-arm/vo.ded) with Debian's aarch64 cross compiler and
# tests it under qemu-aarch64: the unit and differential tests (which must have compared the NEON
# walk), the end-to-end table (run by the native e2e_tests against the ARM vo.ded), and the output
# on real executables, which must be the native build's byte for byte. scripts/test.sh runs it
# after the native build; alone, it builds what it needs. NATIVE_BUILD names the native build
# folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
native=${NATIVE_BUILD:-build}

# Without the cross compiler or the emulator nothing here can be checked: install them, and if
# that is not possible, fail rather than pass on tests that did not run.
if ! command -v aarch64-linux-gnu-g++ >/dev/null || ! command -v qemu-aarch64 >/dev/null; then
  echo "== installing g++-aarch64-linux-gnu and qemu-user"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  { "${sudo_cmd[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
      --no-install-recommends g++-aarch64-linux-gnu qemu-user; } || true
fi
for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAILED: $tool is missing and could not be installed (Debian packages" \
      "g++-aarch64-linux-gnu and qemu-user); the ARM build is not tested"
    exit 1
  fi
done

source scripts/cross-checks.sh
# The emulator loads the ARM program's dynamic loader and libraries from the cross C library.
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== ARM build and its unit tests under qemu-aarch64"
cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release
cmake --build build-arm -j"$jobs"
ctest --test-dir build-arm --output-on-failure -V >"$tmp/ctest" 2>&1 || {
  cat "$tmp/ctest"
  exit 1
}
grep -E '^[0-9]+% tests passed' "$tmp/ctest"
walks=$(grep -o 'walks compared with the reference:.*' "$tmp/ctest" || true)
echo "${walks:-no line naming the walks compared}"
if [[ " $walks " != *" NEON "* ]]; then
  echo "FAILED: the differential test did not compare the NEON walk"
  exit 1
fi

echo "== end-to-end table against the ARM vo.ded under qemu-aarch64"
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release
cmake --build "$native" -j"$jobs" --target e2e_tests vo.ded
exe=$root/build-arm/vo.ded
VO_DED_COMMAND="${qemu[*]} $exe" "$native/tests/e2e_tests"

echo "== the ARM vo.ded against the native one on real executables"
files=(/bin/ls "$exe")
llvm=$(find /usr/lib -name 'libLLVM*.so*' -type f -printf '%s %p\n' 2>/dev/null |
  sort -n | tail -n 1 | cut -d' ' -f2- || true)
[ -n "$llvm" ] && files+=("$llvm")
shell32=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll
[ -f "$shell32" ] && files+=("$shell32")
failed=0
same_as_native "$native/vo.ded" lf "${files[@]}" -- "${qemu[@]}" "$exe" || failed=1

echo "== a reader that goes away: the ARM vo.ded ends quietly"
quiet_on_closed_pipe "${llvm:-$exe}" "${qemu[@]}" "$exe" || failed=1
exit "$failed"
