# Checks shared by the scripts that test a build run under an emulator (Wine, qemu-user) or pack
# one, and by the benchmark's check of its inputs. Sourced, not run: it defines functions and sets
# nothing else.

# Wine quiet and without a display: nothing here needs one. Its prefix is the user's own
# (WINEPREFIX, or ~/.wine), made once; Mono and Gecko are not wanted for console programs.
wine_ready() {
  export WINEDEBUG=-all
  unset DISPLAY WAYLAND_DISPLAY
  local prefix=${WINEPREFIX:-$HOME/.wine}
  # A prefix made before Wine's 32-bit part (wine32) was installed has no syswow64 folder, and
  # once that part is there no program at all runs in it ("could not load kernel32.dll"), 64-bit
  # ones included; wineboot -u does not mend it. Such a prefix is moved aside and made anew.
  if [ -f "$prefix/system.reg" ] && [ ! -d "$prefix/drive_c/windows/syswow64" ] &&
    { [ -e /usr/lib/wine/wine ] || [ -d /usr/lib/i386-linux-gnu/wine ]; }; then
    echo "== the Wine prefix $prefix predates Wine's 32-bit part: moved to $prefix.64-bit-only"
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix.64-bit-only"
    mv "$prefix" "$prefix.64-bit-only"
  fi
  if [ ! -f "$prefix/system.reg" ]; then
    echo "== making the Wine prefix $prefix (once; takes some seconds)"
    WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  # One server for the whole run, kept until wine_done. Left to itself, the server leaves as soon
  # as its last program ends, and a program started at that moment finds it going and dies with
  # "recvmsg: Connection reset by peer": a failure of Wine's, not of the tool's.
  wineserver -p
  # Wine's own services start with the first program and live as long as the server; started from
  # a test, they would hold its output pipe open after it ends, and its reader would wait for ever.
  # Started here, they hold nothing of ours.
  wineboot </dev/null >/dev/null 2>&1 || true
}

# Ends the server that wine_ready kept.
wine_done() {
  wineserver -k 2>/dev/null || true
}

# same_as_native NATIVE LINE_ENDS FILE... -- COMMAND...: the listing of COMMAND (the other build,
# with its emulator, or another way to run the tool) in each mode on each FILE against NATIVE's
# (the native vo.ded, or the plain reference), byte for byte; with LINE_ENDS crlf, NATIVE's LFs
# become CR LF first (records never hold a CR: control bytes print as '.', so nothing else may
# differ). Prints a line for each; returns 1 if any differ.
same_as_native() {
  local native=$1 line_ends=$2
  shift 2
  local -a files=()
  while [ "$1" != -- ]; do files+=("$1"); shift; done
  shift
  local tmp f mode status=0
  tmp=$(mktemp -d)
  for f in "${files[@]}"; do
    for mode in "" -r -d; do
      "$@" $mode "$f" >"$tmp/other"
      "$native" $mode "$f" >"$tmp/native"
      [ "$line_ends" = crlf ] && LC_ALL=C sed -i 's/$/\r/' "$tmp/native"
      if cmp -s "$tmp/other" "$tmp/native"; then
        echo "same: vo.ded $mode $f ($(wc -l <"$tmp/native") lines)"
      else
        echo "DIFFERENT: vo.ded $mode $f"
        cmp "$tmp/other" "$tmp/native" || true
        status=1
      fi
    done
  done
  rm -rf "$tmp"
  return "$status"
}

# quiet_on_closed_pipe BIG COMMAND...: far more output than a pipe holds, to a reader that takes
# one byte and leaves; the tool must end without a message. Returns 1 if it printed one.
quiet_on_closed_pipe() {
  local big=$1 err
  shift
  err=$(mktemp)
  "$@" -r "$big" 2>"$err" | head -c 1 >/dev/null || true
  if [ -s "$err" ]; then
    echo "FAILED: a message on a closed pipe:"
    cat "$err"
    rm -f "$err"
    return 1
  fi
  rm -f "$err"
  echo "quiet"
}

# walks_compared LOG WALK...: each of the differential test's lines in LOG (its output, from one
# run or from several) must name every WALK, each a walk the build can run that the test is to
# have compared with the reference. Prints the lines, each once; returns 1 if a walk is missing.
walks_compared() {
  local log=$1 compared line walk
  shift
  compared=$(grep -o 'walks compared with the reference:.*' "$log" | tr -d '\r' | sort -u || true)
  echo "${compared:-no line naming the walks compared}"
  while IFS= read -r line; do
    for walk in "$@"; do
      if [[ " $line " != *" $walk "* ]]; then
        echo "FAILED: the differential test did not compare the $walk walk"
        return 1
      fi
    done
  done <<<"$compared"
}

# The walks an x86 processor (32- or 64-bit) runs here: plain and SSE2, and AVX2 where it has it.
x86_walks() {
  local walks="plain SSE2"
  grep -qw avx2 /proc/cpuinfo && walks+=" AVX2"
  echo "$walks"
}
