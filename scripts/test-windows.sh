#!/usr/bin/env bash
# Builds the Windows executable (build-win/vo.ded.exe) with MinGW-w64 and tests it under Wine:
# the unit tests, the end-to-end table (run by the native e2e_tests against vo.ded.exe), and the
# output on real executables, which must be the native build's with each LF turned into CR LF.
# scripts/test.sh runs it after the native build; alone, it builds what it needs. NATIVE_BUILD
# names the native build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
native=${NATIVE_BUILD:-build}

# Wine quiet and without a display: nothing here needs one. Its prefix is the user's own
# (WINEPREFIX, or ~/.wine), made once; Mono and Gecko are not wanted for console programs.
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$prefix/system.reg" ]; then
  echo "== making the Wine prefix $prefix (once; takes some seconds)"
  WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi

echo "== Windows build and its unit tests under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build-win -j"$jobs"
ctest --test-dir build-win --output-on-failure

echo "== end-to-end table against vo.ded.exe under Wine"
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release
cmake --build "$native" -j"$jobs" --target e2e_tests vo.ded
exe=$root/build-win/vo.ded.exe
VO_DED_COMMAND="wine $exe" VO_DED_CRLF=1 "$native/tests/e2e_tests"

echo "== vo.ded.exe against vo.ded on real executables"
files=("$exe" "$root/$native/vo.ded")
shell32=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll
[ -f "$shell32" ] && files+=("$shell32")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
for f in "${files[@]}"; do
  for mode in "" -r -d; do
    wine "$exe" $mode "$f" >"$tmp/win"
    "$native/vo.ded" $mode "$f" >"$tmp/native"
    # Records never hold a CR (control bytes print as '.'), so every line end must be CR LF and
    # nothing else may differ.
    LC_ALL=C sed 's/$/\r/' "$tmp/native" >"$tmp/native-crlf"
    if cmp -s "$tmp/win" "$tmp/native-crlf"; then
      echo "same: vo.ded $mode $f ($(wc -l <"$tmp/native") lines)"
    else
      echo "DIFFERENT: vo.ded $mode $f"
      cmp "$tmp/win" "$tmp/native-crlf" || true
      failed=1
    fi
  done
done

echo "== a reader that goes away: vo.ded.exe ends quietly"
# Far more output than a pipe holds, to a reader that takes one byte and leaves.
big=$root/$native/tests/unit_tests
[ -f "$shell32" ] && big=$shell32
wine "$exe" -r "$big" 2>"$tmp/err" | head -c 1 >/dev/null || true
if [ -s "$tmp/err" ]; then
  echo "FAILED: a message on a closed pipe:"
  cat "$tmp/err"
  failed=1
else
  echo "quiet"
fi
exit "$failed"
