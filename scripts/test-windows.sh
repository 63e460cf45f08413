#!/usr/bin/env bash
# Builds the Windows executable (build-win/vo.ded.exe) with MinGW-w64 and tests it under Wine:
# the unit tests, the end-to-end table and the hardening and stream suites (run by the native
# e2e programs against vo.ded.exe, named pipes served by build-win/tests/pipe_feeder.exe), and
# the output on real executables, which must be the native build's with each LF turned into CR LF.
# scripts/test.sh runs it after the native build; alone, it builds what it needs. NATIVE_BUILD
# names the native build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
native=${NATIVE_BUILD:-build}

source scripts/cross-checks.sh
wine_ready
trap wine_done EXIT
# Wine turns the Linux arguments into UTF-16 by the locale's character set: names in any script
# reach the Windows build intact only from a UTF-8 locale.
export LC_ALL=C.UTF-8

echo "== Windows build and its unit tests under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build-win -j"$jobs"
ctest --test-dir build-win --output-on-failure

echo "== end-to-end table, hardening and stream suites against vo.ded.exe under Wine"
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release
cmake --build "$native" -j"$jobs" --target e2e_tests e2e_hardening_tests e2e_stream_tests vo.ded
exe=$root/build-win/vo.ded.exe
for suite in e2e_tests e2e_hardening_tests e2e_stream_tests; do
  VO_DED_COMMAND="wine $exe" VO_DED_CRLF=1 VO_DED_PIPE_FEEDER="$root/build-win/tests/pipe_feeder.exe" \
    "$native/tests/$suite"
done

echo "== vo.ded.exe against vo.ded on real executables"
files=("$exe" "$root/$native/vo.ded")
shell32=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll
[ -f "$shell32" ] && files+=("$shell32")
failed=0
same_as_native "$native/vo.ded" crlf "${files[@]}" -- wine "$exe" || failed=1

echo "== a reader that goes away: vo.ded.exe ends quietly"
big=$root/$native/tests/unit_tests
[ -f "$shell32" ] && big=$shell32
quiet_on_closed_pipe "$big" wine "$exe" || failed=1
exit "$failed"
