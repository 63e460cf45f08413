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

source scripts/lib.sh
need_commands "the i686 build" g++-i686-linux-gnu "$triple-g++"

echo "== i686 build and its unit tests"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" -DZENKAR_STATIC=ON \
  -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"
unit_tests "$build" $(x86_walks)

echo "== every end-to-end suite against the i686 vo.ded"
exe=$root/$build/vo.ded
failed=0
native_suites_against "$native" "$exe" e2e_tests e2e_hardening_tests e2e_stream_tests || failed=1

echo "== the i686 vo.ded against the native one on real executables"
mapfile -t files < <(real_executables "$exe" "$native/vo.ded")
same_as_native "$native/vo.ded" lf "${files[@]}" -- "$exe" || failed=1

echo "== a reader that goes away: the i686 vo.ded ends quietly"
quiet_on_closed_pipe "${files[0]}" "$exe" || failed=1
exit "$failed"
