#!/usr/bin/env bash
# Builds a Windows executable with MinGW-w64 and tests it under Wine:
#   bash scripts/test-windows.sh       64-bit (build-win/vo.ded.exe)
#   bash scripts/test-windows.sh i686  32-bit (build-win32/vo.ded.exe), under Wine's 32-bit part
# The unit tests, the end-to-end table and the hardening suite with its files of 4 GiB and more
# (run by the native e2e programs against vo.ded.exe), on the 64-bit build also the stream suite
# (named pipes served by tests/pipe_feeder.exe), and the output on real executables, which must
# be the native build's with each LF turned into CR LF. To keep a whole run of scripts/test.sh
# short, the 32-bit build leaves the stream suite (the same handle reader, a minute under Wine)
# to the 64-bit one, and its differential test walks 600 of the 3000 random buffers (the unit
# tests took 7 minutes under Wine with all of them). Both builds' unit and hardening tests cut
# short a file that the tool has mapped, from Linux, which Wine lets a process do (Windows does
# not): the fault guard must end the listing as on POSIX. scripts/test.sh runs it after the native
# build; alone, it builds what it needs. NATIVE_BUILD names the native build folder (default
# build), WINDOWS_BUILD the Windows one (default build-win, or build-win32 for i686).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
native=${NATIVE_BUILD:-build}
case "${1:-x86_64}" in
  x86_64)
    build=${WINDOWS_BUILD:-build-win} toolchain=cmake/mingw-w64.cmake
    suites=(e2e_tests e2e_hardening_tests e2e_stream_tests) ;;
  i686)
    build=${WINDOWS_BUILD:-build-win32} toolchain=cmake/mingw-w64-i686.cmake
    suites=(e2e_tests e2e_hardening_tests)
    export ZENKAR_RANDOM_BUFFERS=600 ;;
  *)
    echo "usage: $0 [x86_64|i686]" >&2
    exit 2 ;;
esac

# Either folder may be given relative to the repository or in full.
case $build in /*) ;; *) build=$root/$build ;; esac
case $native in /*) ;; *) native=$root/$native ;; esac

source scripts/lib.sh
wine_ready
trap wine_done EXIT
# Wine turns the Linux arguments into UTF-16 by the locale's character set: names in any script
# reach the Windows build intact only from a UTF-8 locale.
export LC_ALL=C.UTF-8

echo "== Windows build ($build) and its unit tests under Wine"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"
unit_tests "$build" $(x86_walks)

echo "== ${suites[*]} against $build/vo.ded.exe under Wine"
exe=$build/vo.ded.exe
failed=0
VO_DED_CRLF=1 VO_DED_PIPE_FEEDER="$build/tests/pipe_feeder.exe" \
  native_suites_against "$native" "wine $exe" "${suites[@]}" || failed=1

echo "== vo.ded.exe against vo.ded on real executables"
mapfile -t files < <(real_executables "$exe" "$native/vo.ded")
same_as_native "$native/vo.ded" crlf "${files[@]}" -- wine "$exe" || failed=1

echo "== a reader that goes away: vo.ded.exe ends quietly"
quiet_on_closed_pipe "${files[0]}" wine "$exe" || failed=1
exit "$failed"
