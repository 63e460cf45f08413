#!/usr/bin/env bash
# The speed benchmark: builds Release in build-bench, makes its inputs once into bench/cache/, and
# prints for each input the median wall time of vo.ded and of its peers, GNU `strings -a -t x`
# (`-e l` for the UTF-16 input) and `cat` (the cost of merely reading the file), measured in the
# same run and interleaved (A B C A B C ...), with the ratios of the medians. Every command writes
# to /dev/null. It then checks that vo.ded prints byte for byte what the plain reference scanner
# prints on every input, and runs the microbenchmarks of the walk over in-memory buffers.
#
#   bash bench/run.sh
#
# Environment: BENCH_RUNS (timed runs per command, default 5, after one untimed warm-up round),
# BENCH_ELF / BENCH_PE (the real shared library and PE DLL to use), BENCH_MICRO=0 (skip the
# microbenchmarks), BENCH_SPARSE=0 (skip the 16 GiB sparse file).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
runs=${BENCH_RUNS:-5}
build=build-bench
cache=bench/cache

echo "== building Release in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target vo.ded reference_dump bench_inputs >/dev/null
# The microbenchmarks exist only where Google Benchmark is installed.
cmake --build "$build" -j"$(nproc)" --target scan_bench >/dev/null 2>&1 || true
vo="$build/vo.ded"
ref="$build/tests/reference_dump"

# --- inputs ---------------------------------------------------------------------------------
mkdir -p "$cache"
make_input() {  # KIND MIB FILE: made once, kept in the cache
  local kind=$1 mib=$2 file=$3
  if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((mib << 20)) ]; then
    echo "== writing $file"
    "$build/bench/bench_inputs" "$kind" "$mib" "$file.tmp"
    mv "$file.tmp" "$file"
    # Out of the page cache, so that it comes back as a file read from disk does, not in the
    # pieces it was written in (which the system maps more slowly).
    dd if="$file" iflag=nocache count=0 status=none
  fi
}
make_input random 64 "$cache/random.bin"
make_input text 64 "$cache/text.txt"
make_input utf16 64 "$cache/utf16.txt"
make_input trap 64 "$cache/pattern-41000100.bin"
make_input zeros 1024 "$cache/zeros-1g.bin"

is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }
elf=${BENCH_ELF:-}
if [ -z "$elf" ]; then
  # The largest ELF shared library of the system's own packages.
  while read -r _ f; do
    if is_elf "$f"; then elf=$f; break; fi
  done < <(find /usr/lib -xdev -type f -name '*.so*' -size +1M -printf '%s %p\n' 2>/dev/null |
    sort -rn | head -20)
fi
pe=${BENCH_PE:-}
winlib=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
if [ -z "$pe" ] && [ -f "$winlib/shell32.dll" ]; then pe=$winlib/shell32.dll; fi
if [ -z "$pe" ] && [ -d "$winlib" ]; then
  pe=$(find "$winlib" -maxdepth 1 -name '*.dll' -printf '%s %p\n' | sort -rn | head -1 | cut -d' ' -f2)
fi

# --- timing ---------------------------------------------------------------------------------
now_us() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0) ? a / b : 0}'; }
size_of() { awk -v n="$(stat -c %s "$1")" 'BEGIN {printf (n >= 2^30) ? "%.1f GiB" : "%.1f MiB", (n >= 2^30) ? n / 2^30 : n / 2^20}'; }

# measure FILE CMD1 -- CMD2 -- CMD3: prints the median microseconds of each command, in order.
declare -a med
measure() {
  local -a cmds=() times=()
  local cmd="" arg
  for arg in "${@}" --; do
    if [ "$arg" = -- ]; then cmds+=("$cmd"); cmd=""; else cmd+="${cmd:+ }$arg"; fi
  done
  local i r t0
  for ((i = 0; i < ${#cmds[@]}; i++)); do times[i]=""; done
  for ((r = 0; r <= runs; r++)); do
    for ((i = 0; i < ${#cmds[@]}; i++)); do
      t0=$(now_us)
      eval "${cmds[i]}" >/dev/null
      # The first round only warms the page cache and is not counted.
      if ((r > 0)); then times[i]+=" $(($(now_us) - t0))"; fi
    done
  done
  med=()
  for ((i = 0; i < ${#cmds[@]}; i++)); do med[i]=$(echo "${times[i]}" | median); done
}

echo "== $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg); $runs timed runs each, medians in ms"
printf '%-26s %10s %9s %9s %9s %10s %8s\n' input size vo.ded strings cat vo/strings vo/cat
declare -A vo_ms
row() {  # NAME FILE STRINGS-OPTIONS
  local name=$1 file=$2 sopts=$3
  measure "$vo" "$file" -- strings $sopts "$file" -- cat "$file"
  vo_ms[$name]=${med[0]}
  printf '%-26s %10s %9s %9s %9s %10s %8s\n' "$name" "$(size_of "$file")" "$(ms "${med[0]}")" \
    "$(ms "${med[1]}")" "$(ms "${med[2]}")" "$(ratio "${med[0]}" "${med[1]}")" \
    "$(ratio "${med[0]}" "${med[2]}")"
}
inputs=()
if [ -n "$elf" ]; then row "ELF $(basename "$elf")" "$elf" "-a -t x"; inputs+=("$elf"); fi
if [ -n "$pe" ]; then row "PE $(basename "$pe")" "$pe" "-a -t x"; inputs+=("$pe"); fi
row "random" "$cache/random.bin" "-a -t x"
row "English text" "$cache/text.txt" "-a -t x"
row "UTF-16 text (strings -e l)" "$cache/utf16.txt" "-a -t x -e l"
row "41 00 01 00 pattern" "$cache/pattern-41000100.bin" "-a -t x"
row "zeros (written)" "$cache/zeros-1g.bin" "-a -t x"
inputs+=("$cache/random.bin" "$cache/text.txt" "$cache/utf16.txt" "$cache/pattern-41000100.bin")
echo "41 00 01 00 pattern per byte / random per byte: $(ratio "${vo_ms[41 00 01 00 pattern]}" "${vo_ms[random]}")"

# --- a 16 GiB sparse file holding a few strings ----------------------------------------------
sparse="$cache/sparse-16g.bin"
sparse_expected="$cache/sparse-16g.expected"
if [ "${BENCH_SPARSE:-1}" != 0 ]; then
  if [ ! -f "$sparse" ] || [ ! -f "$sparse_expected" ]; then
    echo "== writing $sparse (sparse)"
    rm -f "$sparse" "$sparse_expected"
    truncate -s 16G "$sparse"
    put() {  # OFFSET KIND TEXT BYTES: writes BYTES at OFFSET and records the line it must print
      printf '%b' "$4" | dd of="$sparse" bs=1 seek="$1" conv=notrunc status=none
      printf '%08X: %s %s\n' "$1" "$2" "$3" >>"$sparse_expected"
    }
    put 0 A "first string" 'first string'
    put $(((5 << 30) + 3)) A "odd offset past 4 GiB" 'odd offset past 4 GiB'
    put $(((8 << 30) - 12)) A "across a page edge" 'across a page edge'
    put $(((12 << 30) + 1)) U "UTF-16 here" 'U\x00T\x00F\x00-\x001\x006\x00 \x00h\x00e\x00r\x00e\x00'
    put $(((16 << 30) - 9)) A "the end." 'the end.'
  fi
  if [ "$(du -k "$sparse" | cut -f1)" -gt 65536 ]; then
    echo "(the file system stores $sparse in full: no holes to skip)"
  fi
  saved_runs=$runs
  runs=$((runs < 3 ? runs : 3))
  measure "$vo" "$sparse" -- cat "$sparse"
  runs=$saved_runs
  printf '%-26s %10s %9s %9s %9s %10s %8s\n' "sparse, 5 strings" "$(size_of "$sparse")" \
    "$(ms "${med[0]}")" - "$(ms "${med[1]}")" - "$(ratio "${med[0]}" "${med[1]}")"
  # Nothing of vo.ded grows with the file: on 16 GiB it keeps what it keeps on a small file.
  if [ -x /usr/bin/time ]; then
    for f in "$sparse" "$cache/pattern-41000100.bin"; do
      kib=$( { /usr/bin/time -f %M "$vo" "$f" >/dev/null; } 2>&1 | tail -1)
      echo "peak memory of vo.ded on $(size_of "$f") $(basename "$f"): $((kib / 1024)) MiB (mapped pages it read included)"
    done
  fi
fi

# --- exactness --------------------------------------------------------------------------------
echo "== checking vo.ded's output against the plain reference"
verify="$build/verify"
mkdir -p "$verify"
failed=0
check() {  # OPTION FILE
  "$vo" $1 "$2" >"$verify/tool.out"
  "$ref" $1 "$2" >"$verify/ref.out"
  if cmp -s "$verify/tool.out" "$verify/ref.out"; then
    echo "same: vo.ded $1 $2 ($(wc -l <"$verify/tool.out") lines)"
  else
    echo "DIFFERENT: vo.ded $1 $2"
    failed=1
  fi
}
for f in "${inputs[@]}"; do check "" "$f"; done
for f in "$pe" "$cache/random.bin"; do
  if [ -n "$f" ]; then check -r "$f"; check -d "$f"; fi
done
# The reference reads a file into memory whole, so the 1 GiB of zeros is checked by what it
# must print (nothing), and the sparse file by the lines its strings must give.
if [ -n "$("$vo" "$cache/zeros-1g.bin" | head -c 1)" ]; then
  echo "DIFFERENT: vo.ded $cache/zeros-1g.bin prints something"
  failed=1
else
  echo "same: vo.ded $cache/zeros-1g.bin (no lines)"
fi
if [ "${BENCH_SPARSE:-1}" != 0 ]; then
  if "$vo" "$sparse" | cmp -s - "$sparse_expected"; then
    echo "same: vo.ded $sparse ($(wc -l <"$sparse_expected") lines)"
  else
    echo "DIFFERENT: vo.ded $sparse"
    failed=1
  fi
fi

# --- microbenchmarks ----------------------------------------------------------------------------
if [ "${BENCH_MICRO:-1}" != 0 ] && [ -x "$build/bench/scan_bench" ]; then
  echo "== the walk alone over 16 MiB buffers in memory (input: 0 random, 1 English text,"
  echo "   2 UTF-16 text, 3 41 00 01 00 pattern, 4 zeros, 5 41 00 98 00 pattern; charset:"
  echo "   0 none, 1 -r, 2 -d; walk: 0 plain, 1 SSE2, 2 AVX2, 3 NEON, as this processor has"
  echo "   them). The DEBUG warning is about Debian's build of the benchmark library, not about"
  echo "   the code measured (Release)."
  "$build/bench/scan_bench" --benchmark_min_time=0.2
fi
exit "$failed"
