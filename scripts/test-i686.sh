#!/usr/bin/env bash
# Builds the 32-bit x86 executable (build-i686/vo.ded) with Debian's i686 cross compiler and tests
# it on this x86-64 machine, which runs it without an emulator: the unit and differential tests
# (which must have compared the plain and SSE2 walks, and AVX2 where the processor has it), the
# end-to-end suites (the golden table, the hardening suite with its files of 4 GiB and more, the
# streams with one past 4 GiB), run by the native e2e programs against the i686 vo.ded, and the
# output on real executables, which must be the native build's byte for byte. The process-memory
# suite tests the native build only (it skips any other); the unit tests read a process's memory
# on i686 too. The build is linked statically, so that it runs here as it is (the machine has no
# /lib/ld-linux.so.2) and the suites' shell commands can start it as one word; the i386 package
# is the same sources linked dynamically (scripts/test-package.sh).
# scripts/test.sh runs it after the native build; alone, it builds what it needs. NATIVE_BUILD
# names the native build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
native=${NATIVE_BUILD:-build}
build=build-i686
triple=i686-linux-gnu

if ! command -v "$triple-g++" >/dev/null; then
  echo "== installing g++-i686-linux-gnu"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  { "${sudo_cmd[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
      --no-install-recommends g++-i686-linux-gnu; } || true
fi
if ! command -v "$triple-g++" >/dev/null; then
  echo "FAILED: $triple-g++ is missing and could not be installed (Debian package" \
    "g++-i686-linux-gnu); the i686 build is not tested"
  exit 1
fi

source scripts/cross-checks.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== i686 build and its unit tests"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" -DZENKAR_STATIC=ON \
  -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -V >"$tmp/ctest" 2>&1 || {
  cat "$tmp/ctest"
  exit 1
}
grep -E '^[0-9]+% tests passed' "$tmp/ctest"
walks_compared "$tmp/ctest" $(x86_walks) || exit 1

echo "== every end-to-end suite against the i686 vo.ded"
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release
suites=(e2e_tests e2e_hardening_tests e2e_stream_tests)
cmake --build "$native" -j"$jobs" --target "${suites[@]}" vo.ded
exe=$root/$build/vo.ded
failed=0
for suite in "${suites[@]}"; do
  VO_DED_COMMAND="$exe" "$native/tests/$suite" || failed=1
done

echo "== the i686 vo.ded against the native one on real executables"
files=(/bin/ls "$exe")
llvm=$(find /usr/lib -name 'libLLVM*.so*' -type f -printf '%s %p\n' 2>/dev/null |
  sort -n | tail -n 1 | cut -d' ' -f2- || true)
[ -n "$llvm" ] && files+=("$llvm")
shell32=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll
[ -f "$shell32" ] && files+=("$shell32")
same_as_native "$native/vo.ded" lf "${files[@]}" -- "$exe" || failed=1

echo "== a reader that goes away: the i686 vo.ded ends quietly"
quiet_on_closed_pipe "${llvm:-$exe}" "$exe" || failed=1
exit "$failed"
