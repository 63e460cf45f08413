#!/usr/bin/env bash
# The speed benchmark: builds Release in build-bench, makes its inputs once into bench/cache/, and
# prints for each input the median wall time of vo.ded and of its peers, GNU `strings -a -t x`
# (`-e l` for the UTF-16 input) and `cat` (the cost of merely reading the file), measured in the
# same run and interleaved (A B C A B C ...), with the ratios of the medians. Every command writes
# to /dev/null. Then, measured the same way:
#   - the real ELF (and PE) through a pipe against the same file mapped, with what `cat F | cat`
#     alone costs beside them;
#   - vo.ded on all the cores it may run on against the same binary held to one (taskset), on
#     real executables and on generated inputs, including the input that keeps a split walk out
#     of step with the one-thread walk (the worst case of a split), with the ratio all/one;
#   - vo.ded on one core against `cat F > /dev/null` on the real ELF and PE, with the records
#     per second, which is what each record costs;
#   - vo.ded against itself with the release of walked pages turned off (the keep_pages preload
#     library), which is what the release costs;
#   - the 16 GiB sparse file, and the peak resident memory (GNU time) of vo.ded on it, on 1 GiB
#     read as a stream through a pipe and on 1 GiB files mapped;
#   - every core on every input: the real ELF and 1 GiB of real executables end to end, mapped
#     (all cores against one) and piped (against `cat F | cat` and against one thread), with the
#     processors kept busy (CPU time over wall time), the serial share (the CPU time of the
#     thread that splices and writes, from perf's samples by thread) and the speed-up it allows
#     on 8 and 64 cores, 1 / (s + (1 - s) / N); each beside the same figure of a build of commit
#     b3927dd made in this run (from `git archive` into build-bench/), and one core against that
#     build on every input.
#   - the records against the machine: vo.ded on one core and on all cores against
#     `cat F > /dev/null` on the real ELF, English text, random bytes and zeros, with each input's
#     records and what a record costs (ns) over the walk of as many bytes of zeros;
# Ratios with a goal are printed beside it. It then checks that vo.ded prints byte for byte what the
# plain reference scanner prints on every input in all three modes, that one core, all cores and
# the stream read print the same on the real executables (scripts/cross-checks.sh compares), and
# runs the microbenchmarks of the walk over in-memory buffers.
#
#   bash bench/run.sh
#
# Environment: BENCH_RUNS (timed runs per command, default 5, after one untimed warm-up round),
# BENCH_ELF / BENCH_PE (the real shared library and PE DLL to use, measured as copies in
# bench/cache/real/), BENCH_MICRO=0 (skip the microbenchmarks), BENCH_SPARSE=0 (skip the 16 GiB
# sparse file), BENCH_BASE (the commit to measure beside, default b3927dd; BENCH_BASE= skips it),
# BENCH_BUILD (the build folder, default build-bench), BENCH_QUICK=1 (the build, the inputs and the
# table of records only: about a minute once the inputs are made). VO_DED_THREADS is cleared, so
# that "all cores" means the processors of the script's own CPU affinity.
set -euo pipefail
export LC_ALL=C
unset VO_DED_THREADS
cd "$(dirname "$0")/.."
source scripts/cross-checks.sh
runs=${BENCH_RUNS:-5}
build=${BENCH_BUILD:-build-bench}
cache=bench/cache

echo "== building Release in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target vo.ded reference_dump bench_inputs >/dev/null
# The preload library exists only on Linux; without it the release's cost is not measured.
cmake --build "$build" -j"$(nproc)" --target keep_pages >/dev/null 2>&1 || true
# The microbenchmarks exist only where Google Benchmark is installed.
cmake --build "$build" -j"$(nproc)" --target scan_bench >/dev/null 2>&1 || true
vo="$build/vo.ded"
ref="$build/tests/reference_dump"
# The build to measure beside: the commit's own sources (git archive), built here the same way.
base_rev=${BENCH_BASE-b3927dd}
base=""
if [ -n "$base_rev" ] && git rev-parse -q --verify "$base_rev^{commit}" >/dev/null 2>&1; then
  base_src="$build/$base_rev-src"
  if [ ! -f "$base_src/CMakeLists.txt" ]; then
    echo "== extracting $base_rev into $base_src"
    mkdir -p "$base_src"
    git archive "$base_rev" | tar -x -C "$base_src"
  fi
  echo "== building $base_rev (Release) in $build/$base_rev"
  cmake -S "$base_src" -B "$build/$base_rev" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/$base_rev" -j"$(nproc)" --target vo.ded >/dev/null
  base="$build/$base_rev/vo.ded"
elif [ -n "$base_rev" ]; then
  echo "(no commit $base_rev here, a copy without git history: nothing measured beside it)"
fi
keep_pages="$PWD/$build/bench/libkeep_pages.so"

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
is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }
quick=${BENCH_QUICK:-0}
make_input random 64 "$cache/random.bin"
make_input text 64 "$cache/text.txt"
make_input zeros 64 "$cache/zeros.bin"
if [ "$quick" = 0 ]; then
  make_input utf16 64 "$cache/utf16.txt"
  make_input trap 64 "$cache/pattern-41000100.bin"
  make_input zeros 1024 "$cache/zeros-1g.bin"
  make_input outofstep 64 "$cache/outofstep.txt"
  make_input outofstep16 64 "$cache/outofstep16.txt"
  # 1 GiB of text for the memory rows: the 64 MiB of text sixteen times over (the generator holds
  # what it writes in memory, and prose need not be new to be walked).
  text1g="$cache/text-1g.txt"
  if [ ! -f "$text1g" ] || [ "$(stat -c %s "$text1g")" -ne $((1 << 30)) ]; then
    echo "== writing $text1g"
    for _ in $(seq 16); do cat "$cache/text.txt"; done >"$text1g.tmp"
    mv "$text1g.tmp" "$text1g"
    dd if="$text1g" iflag=nocache count=0 status=none
  fi

  # 1 GiB of real executables: the ELF programs and libraries of the system, in name order, one
  # after another, cut at 1 GiB (what a disk image or a memory dump of them holds).
  exes1g="$cache/executables-1g.bin"
  if [ ! -f "$exes1g" ] || [ "$(stat -c %s "$exes1g")" -ne $((1 << 30)) ]; then
    echo "== writing $exes1g"
    find /usr/bin /usr/lib -xdev -type f -size +100k -printf '%p\n' 2>/dev/null | sort |
      while read -r f; do if is_elf "$f"; then cat "$f"; fi; done | head -c $((1 << 30)) >"$exes1g.tmp" || true
    if [ "$(stat -c %s "$exes1g.tmp")" -eq $((1 << 30)) ]; then
      mv "$exes1g.tmp" "$exes1g"
      dd if="$exes1g" iflag=nocache count=0 status=none
    else
      echo "(the system holds less than 1 GiB of executables: $exes1g not made)"
      rm -f "$exes1g.tmp"
    fi
  fi
fi
[ -f "${exes1g:-}" ] || exes1g=""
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
# The real files are measured as copies in the cache, put out of the page cache once as the made
# inputs are. A system library stays in the page cache in the pieces its loader or its package's
# install left, which map and read about twice as slowly as those a read from disk makes (seen
# here: cat of libLLVM, 35 ms before, 20 ms after): every figure of vo.ded and of cat on it
# depended on the machine's past, and the records' cost over the walk of zeros carried it.
real_copy() {  # FILE: prints the copy's path, made once, kept in the cache
  local copy
  copy="$cache/real/$(basename "$1")"
  if [ ! -f "$copy" ] || ! cmp -s "$1" "$copy"; then
    mkdir -p "$cache/real"
    cp "$1" "$copy.tmp"
    mv "$copy.tmp" "$copy"
    dd if="$copy" iflag=nocache count=0 status=none
  fi
  echo "$copy"
}
if [ -n "$elf" ]; then elf=$(real_copy "$elf"); fi
if [ -n "$pe" ]; then pe=$(real_copy "$pe"); fi

# --- timing ---------------------------------------------------------------------------------
now_us() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0) ? a / b : 0}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
# Prints "met" or "NOT met" for a figure against the most it may be.
verdict() { awk -v v="$1" -v most="$2" 'BEGIN {print (v <= most) ? "met" : "NOT met"}'; }
size_of() { awk -v n="$(stat -c %s "$1")" 'BEGIN {printf (n >= 2^30) ? "%.1f GiB" : "%.1f MiB", (n >= 2^30) ? n / 2^30 : n / 2^20}'; }

# The CPU time (user and system, microseconds) of every command the shell has waited for, from
# the `times` builtin (milliseconds); in the shell itself, since a subshell counts its own.
times_file=$build/times.txt
children_cpu_us() {
  times >"$times_file"
  awk 'NR == 2 {
    n = split($0, t, " "); us = 0
    for (i = 1; i <= n; i++) { split(t[i], ms, "m"); sub("s", "", ms[2]); us += (ms[1] * 60 + ms[2]) * 1e6 }
    printf "%d", us }' "$times_file"
}

# measure CMD1 -- CMD2 -- CMD3: the median microseconds of each command, in order, in med, and the
# median CPU microseconds of all the processes it ran (a pipe's both ends) in cpu.
declare -a med cpu
measure() {
  local -a cmds=() times=() cpus=()
  local cmd="" arg
  for arg in "${@}" --; do
    if [ "$arg" = -- ]; then cmds+=("$cmd"); cmd=""; else cmd+="${cmd:+ }$arg"; fi
  done
  local i r t0 c0
  for ((i = 0; i < ${#cmds[@]}; i++)); do times[i]=""; cpus[i]=""; done
  for ((r = 0; r <= runs; r++)); do
    for ((i = 0; i < ${#cmds[@]}; i++)); do
      children_cpu_us >"$times_file.before"
      t0=$(now_us)
      eval "${cmds[i]}" >/dev/null
      # The first round only warms the page cache and is not counted.
      if ((r > 0)); then
        times[i]+=" $(($(now_us) - t0))"
        children_cpu_us >"$times_file.after"
        cpus[i]+=" $(($(cat "$times_file.after") - $(cat "$times_file.before")))"
      fi
    done
  done
  med=()
  cpu=()
  for ((i = 0; i < ${#cmds[@]}; i++)); do
    med[i]=$(echo "${times[i]}" | median)
    cpu[i]=$(echo "${cpus[i]}" | median)
  done
}

# --- the records against the machine --------------------------------------------------------
# On one core the time is the walk's plus the records': the walk of zeros, which holds none, runs
# near the copy, and every other input's time over the walk of as many zeros is its records'.
# One core in CPU time (perf's task-clock where perf runs, else the shell's times, in steps of
# 10 ms), all cores and all/one in wall time; cat is one process either way.
one_cpu=$(grep Cpus_allowed_list /proc/self/status | cut -f2 | sed 's/[-,].*//')
cores=$(nproc)
bytes_of() { stat -c %s "$1"; }
have_perf=0
if perf stat -x, -e task-clock true >/dev/null 2>&1; then have_perf=1; fi
task_us() {  # CMD...: the CPU time of CMD in microseconds
  if [ "$have_perf" = 1 ]; then
    perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ {printf "%d", $1 * 1000}'
  else
    local before
    before=$(children_cpu_us)
    "$@" >/dev/null
    echo $(($(children_cpu_us) - before))
  fi
}
wall_us() {  # CMD...: the wall time of CMD in microseconds
  local t0
  t0=$(now_us)
  "$@" >/dev/null
  echo $(($(now_us) - t0))
}
echo "== records: vo.ded on one core (taskset -c $one_cpu, CPU ms) and on all $cores cores (wall"
echo "   ms) against cat F > /dev/null in the same runs; ns/rec: the time over the walk of as many"
echo "   bytes of zeros, per record; load $(load); $runs timed runs each, interleaved, medians"
printf '%-22s %9s %7s %7s %6s %7s %7s %6s %7s %6s %6s %s\n' input records one cat one/cat \
  all cat all/cat all/one ns/one ns/all goals
zeros_one=0
zeros_all=0
zeros_bytes=1
records_row() {  # NAME FILE MOST-RATIO
  local name=$1 file=$2 most=$3 r records goal
  local one="" all="" one_wall="" cat_cpu="" cat_wall=""
  for ((r = 0; r <= runs; r++)); do
    local a b c d e
    a=$(task_us taskset -c "$one_cpu" "$vo" "$file")
    b=$(wall_us "$vo" "$file")
    c=$(wall_us taskset -c "$one_cpu" "$vo" "$file")
    d=$(task_us cat "$file")
    e=$(wall_us cat "$file")
    # The first round only warms the page cache and is not counted.
    if ((r > 0)); then
      one+=" $a" all+=" $b" one_wall+=" $c" cat_cpu+=" $d" cat_wall+=" $e"
    fi
  done
  one=$(echo "$one" | median) all=$(echo "$all" | median) one_wall=$(echo "$one_wall" | median)
  cat_cpu=$(echo "$cat_cpu" | median) cat_wall=$(echo "$cat_wall" | median)
  records=$("$vo" "$file" | wc -l)
  if [ "$file" = "$cache/zeros.bin" ]; then
    zeros_one=$one zeros_all=$all zeros_bytes=$(bytes_of "$file")
  fi
  # ns a record: (time - time of the zeros scaled to this size) / records; microseconds in.
  per() {
    awk -v t="$1" -v z="$2" -v zb="$zeros_bytes" -v b="$(bytes_of "$file")" -v n="$records" \
      'BEGIN {if (n > 0) printf "%.1f", (t - z * b / zb) * 1000 / n; else print "-"}'
  }
  goal="<= $most $(verdict "$(ratio "$one" "$cat_cpu")" "$most")"
  if [ "$records" -gt 0 ]; then goal+=", <= 10 ns $(verdict "$(per "$one" "$zeros_one")" 10)"; fi
  printf '%-22s %9s %7s %7s %6s %7s %7s %6s %7s %6s %6s %s\n' "$name" "$records" "$(ms "$one")" \
    "$(ms "$cat_cpu")" "$(ratio "$one" "$cat_cpu")" "$(ms "$all")" "$(ms "$cat_wall")" \
    "$(ratio "$all" "$cat_wall")" "$(ratio "$all" "$one_wall")" "$(per "$one" "$zeros_one")" \
    "$(per "$all" "$zeros_all")" "$goal"
}
records_row "zeros" "$cache/zeros.bin" 1.15
if [ -n "$elf" ]; then records_row "ELF $(basename "$elf")" "$elf" 2.0; fi
records_row "English text" "$cache/text.txt" 2.0
records_row "random" "$cache/random.bin" 3.0
if [ "$quick" != 0 ]; then exit 0; fi

echo "== $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "load $(load); $runs timed runs each, medians in ms"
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
inputs+=("$cache/outofstep.txt" "$cache/outofstep16.txt")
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
fi

# --- all cores against one ---------------------------------------------------------------------
# The one core is the first of the script's own affinity, so taskset cannot be refused.
one_cpu=$(grep Cpus_allowed_list /proc/self/status | cut -f2 | sed 's/[-,].*//')
cores=$(nproc)
best=$(awk -v n="$cores" 'BEGIN {printf "%.2f", 1 / n}')
echo "== vo.ded on all $cores cores of its affinity against taskset -c $one_cpu (one core, one"
echo "   thread), warm in the page cache; the best all/one on $cores cores is $best;"
echo "   load $(load); medians in ms"
printf '%-34s %10s %9s %9s %8s %s\n' input size "all" one all/one goal
versus() {  # NAME FILE MOST [PIPE]: all/one of vo.ded on FILE, mapped, or piped when PIPE is set
  local name=$1 file=$2 most=$3 pipe=${4:-}
  if [ -n "$pipe" ]; then
    measure cat "$file" \| "$vo" /dev/stdin -- cat "$file" \| taskset -c "$one_cpu" "$vo" /dev/stdin
  else
    measure "$vo" "$file" -- taskset -c "$one_cpu" "$vo" "$file"
  fi
  local r goal=-
  r=$(ratio "${med[0]}" "${med[1]}")
  if [ "$most" != - ]; then goal="<= $most $(verdict "$r" "$most")"; fi
  printf '%-34s %10s %9s %9s %8s %s\n' "$name" "$(size_of "$file")" "$(ms "${med[0]}")" \
    "$(ms "${med[1]}")" "$r" "$goal"
}
if [ -n "$elf" ]; then versus "ELF $(basename "$elf")" "$elf" 0.55; fi
if [ -n "$exes1g" ]; then versus "1 GiB of executables" "$exes1g" 0.55; fi
if [ -n "$pe" ]; then versus "PE $(basename "$pe")" "$pe" 0.6; fi
versus "random" "$cache/random.bin" 0.6
versus "English text" "$cache/text.txt" 0.6
versus "UTF-16 text" "$cache/utf16.txt" -
versus "English text, piped (cat | vo.ded)" "$cache/text.txt" - pipe
echo "-- out of step: 0x01, then letters; no chunk's walk meets the one-thread walk; load $(load)"
versus "0x01 + a..z (8-bit runs)" "$cache/outofstep.txt" 1.10
versus "0x01 + a 00 b 00 .. (UTF-16 runs)" "$cache/outofstep16.txt" 1.10

# --- every core, every input, beside the base build ---------------------------------------------
# The same goals measured on this build and on the base build in the same runs, interleaved.
# Busy: CPU time over wall time, which on N cores is at most N (of both ends, for a pipe).
busy() { awk -v c="$1" -v w="$2" 'BEGIN {printf "%.2f", (w > 0) ? c / w : 0}'; }
goal_inputs=()
if [ -n "$elf" ]; then goal_inputs+=("$elf"); fi
if [ -n "$exes1g" ]; then goal_inputs+=("$exes1g"); fi
builds=("$vo")
if [ -n "$base" ]; then builds+=("$base"); fi
build_name() { if [ "$1" = "$vo" ]; then echo now; else echo "$base_rev"; fi; }
echo "== every core, mapped: all $cores cores against one (taskset -c $one_cpu); load $(load);"
echo "   medians in ms"
printf '%-28s %-8s %9s %9s %8s %6s %s\n' input build all one all/one busy goal
for f in "${goal_inputs[@]}" "$cache/outofstep.txt" "$cache/outofstep16.txt"; do
  most=0.55
  case $f in *outofstep*) most=1.10 ;; esac
  args=()
  for b in "${builds[@]}"; do args+=("$b" "$f" -- taskset -c "$one_cpu" "$b" "$f" --); done
  measure "${args[@]}"
  for ((k = 0; k < ${#builds[@]}; k++)); do
    r=$(ratio "${med[2 * k]}" "${med[2 * k + 1]}")
    goal=-
    [ "${builds[k]}" = "$vo" ] && goal="<= $most $(verdict "$r" "$most")"
    printf '%-28s %-8s %9s %9s %8s %6s %s\n' "$(basename "$f") ($(size_of "$f"))" \
      "$(build_name "${builds[k]}")" "$(ms "${med[2 * k]}")" "$(ms "${med[2 * k + 1]}")" "$r" \
      "$(busy "${cpu[2 * k]}" "${med[2 * k]}")" "$goal"
  done
done

echo "== every core, piped (cat F | vo.ded /dev/stdin) against cat F | cat and against the same"
echo "   pipe with VO_DED_THREADS=1; busy counts both ends of the pipe; load $(load); medians in ms"
printf '%-28s %-8s %9s %9s %9s %8s %8s %6s %s\n' input build piped "cat|cat" "1 thread" \
  /cat /1thread busy goals
for f in "${goal_inputs[@]}"; do
  args=(cat "$f" \| cat --)
  for b in "${builds[@]}"; do
    args+=(cat "$f" \| "$b" /dev/stdin -- cat "$f" \| VO_DED_THREADS=1 "$b" /dev/stdin --)
  done
  measure "${args[@]}"
  for ((k = 0; k < ${#builds[@]}; k++)); do
    all=${med[1 + 2 * k]}
    one=${med[2 + 2 * k]}
    r_cat=$(ratio "$all" "${med[0]}")
    r_one=$(ratio "$all" "$one")
    goal=-
    if [ "${builds[k]}" = "$vo" ]; then
      goal="<= 1.10 $(verdict "$r_cat" 1.10), <= 0.70 $(verdict "$r_one" 0.70)"
    fi
    printf '%-28s %-8s %9s %9s %9s %8s %8s %6s %s\n' "$(basename "$f") ($(size_of "$f"))" \
      "$(build_name "${builds[k]}")" "$(ms "$all")" "$(ms "${med[0]}")" "$(ms "$one")" \
      "$r_cat" "$r_one" "$(busy "${cpu[1 + 2 * k]}" "$all")" "$goal"
  done
done

# The serial share: perf's CPU-clock samples of vo.ded taken on its first thread (the one that
# takes the chunks, splices the listings and writes them) against all its samples, over three
# runs. On N cores the speed-up is then at most 1 / (s + (1 - s) / N).
if perf record -q -e cpu-clock -o "$build/perf.check" true >/dev/null 2>&1; then
  echo "== the serial share (perf record -e cpu-clock, samples by thread); load $(load)"
  printf '%-28s %-8s %-7s %8s %9s %9s %s\n' input build how serial "on 8" "on 64" goal
  serial_share() {  # BINARY FILE [pipe]: "SHARE SPEEDUP8 SPEEDUP64"
    local bin=$1 file=$2 pipe=${3:-} data=$build/perf.data run
    for run in 1 2 3; do
      if [ -n "$pipe" ]; then
        perf record -q -e cpu-clock -F 4000 -o "$data" -- \
          bash -c "cat '$file' | '$bin' /dev/stdin >/dev/null" >/dev/null 2>&1
      else
        perf record -q -e cpu-clock -F 4000 -o "$data" -- "$bin" "$file" >/dev/null 2>&1
      fi
      # The first thread of the process has the lowest id.
      perf script -i "$data" -F comm,tid 2>/dev/null |
        awk '$1 == "vo.ded" {n[$2]++; all++} END {
          first = ""; for (t in n) if (first == "" || t + 0 < first + 0) first = t
          print n[first] + 0, all + 0 }'
    done | awk '{first += $1; all += $2} END {
      s = (all > 0) ? first / all : 0
      printf "%.2f%% %.1f %.1f\n", 100 * s, 1 / (s + (1 - s) / 8), 1 / (s + (1 - s) / 64) }'
  }
  for f in "${goal_inputs[@]}"; do
    for how in mapped piped; do
      for b in "${builds[@]}"; do
        read -r share on8 on64 < <(serial_share "$b" "$f" "$([ $how = piped ] && echo pipe)")
        goal=-
        [ "$b" = "$vo" ] && goal="<= 1.5% $(verdict "${share%\%}" 1.5)"
        printf '%-28s %-8s %-7s %8s %9s %9s %s\n' "$(basename "$f")" "$(build_name "$b")" "$how" \
          "$share" "$on8" "$on64" "$goal"
      done
    done
  done
else
  echo "(perf cannot sample here: the serial share is not measured)"
fi

# One core against the base build on every input: the threads must not cost the one-core walk.
if [ -n "$base" ]; then
  echo "== one core (taskset -c $one_cpu) against $base_rev on every input; load $(load); medians in ms"
  printf '%-28s %10s %9s %9s %8s %s\n' input size now "$base_rev" ratio goal
  for f in "${inputs[@]}" ${exes1g:+"$exes1g"} "$cache/zeros-1g.bin"; do
    measure taskset -c "$one_cpu" "$vo" "$f" -- taskset -c "$one_cpu" "$base" "$f"
    r=$(ratio "${med[0]}" "${med[1]}")
    printf '%-28s %10s %9s %9s %8s %s\n' "$(basename "$f")" "$(size_of "$f")" "$(ms "${med[0]}")" \
      "$(ms "${med[1]}")" "$r" "<= 1.02 $(verdict "$r" 1.02)"
  done
fi

# --- one core against reading the file ---------------------------------------------------------
# The cost of each record: on one core the walk of a real executable prints a record every few
# dozen bytes, so its time against what merely reading the file costs is the time of the records.
if [ -n "$elf$pe" ]; then
  echo "== vo.ded on one core (taskset -c $one_cpu) against cat F > /dev/null, warm in the page"
  echo "   cache; records per second on the one core; load $(load); medians in ms"
  printf '%-34s %10s %9s %9s %8s %10s %9s %s\n' input size one cat one/cat records Mrec/s goal
  for f in "$elf" "$pe"; do
    [ -n "$f" ] || continue
    measure taskset -c "$one_cpu" "$vo" "$f" -- cat "$f"
    r=$(ratio "${med[0]}" "${med[1]}")
    records=$("$vo" "$f" | wc -l)
    printf '%-34s %10s %9s %9s %8s %10s %9s %s\n' "$(basename "$f")" "$(size_of "$f")" \
      "$(ms "${med[0]}")" "$(ms "${med[1]}")" "$r" "$records" \
      "$(awk -v n="$records" -v us="${med[0]}" 'BEGIN {printf "%.1f", (us > 0) ? n / us : 0}')" \
      "<= 2.5 $(verdict "$r" 2.5)"
  done
fi

# --- a stream against the same file mapped ---------------------------------------------------
# The stream's time includes cat feeding the pipe; `cat F | cat` shows what the pipe alone costs.
if [ -n "$elf" ]; then
  echo "== the real ELF through a pipe against the same file mapped, both on all cores;"
  echo "   load $(load); medians in ms"
  printf '%-34s %10s %9s %9s %9s %8s %s\n' input size mapped piped "cat|cat" pipe/map goal
  for f in "$elf" ${pe:+"$pe"}; do
    measure "$vo" "$f" -- cat "$f" \| "$vo" /dev/stdin -- cat "$f" \| cat
    r=$(ratio "${med[1]}" "${med[0]}")
    goal=-
    [ "$f" = "$elf" ] && goal="<= 1.3 $(verdict "$r" 1.3)"
    printf '%-34s %10s %9s %9s %9s %8s %s\n' "$(basename "$f")" "$(size_of "$f")" \
      "$(ms "${med[0]}")" "$(ms "${med[1]}")" "$(ms "${med[2]}")" "$r" "$goal"
  done
fi

# --- what releasing walked pages costs ---------------------------------------------------
if [ -f "$keep_pages" ]; then
  echo "== vo.ded (all cores) against itself with the release of walked pages turned off"
  echo "   (madvise(MADV_DONTNEED) a no-op through LD_PRELOAD=keep_pages); load $(load);"
  echo "   medians in ms"
  printf '%-34s %10s %9s %9s %8s\n' input size release keep release/keep
  release_row() {  # NAME FILE
    measure "$vo" "$2" -- env LD_PRELOAD="$keep_pages" "$vo" "$2"
    printf '%-34s %10s %9s %9s %8s\n' "$1" "$(size_of "$2")" "$(ms "${med[0]}")" \
      "$(ms "${med[1]}")" "$(ratio "${med[0]}" "${med[1]}")"
  }
  if [ -n "$elf" ]; then release_row "ELF $(basename "$elf")" "$elf"; fi
  release_row "English text" "$cache/text.txt"
  saved_runs=$runs
  runs=$((runs < 3 ? runs : 3))
  release_row "English text x16" "$text1g"
  runs=$saved_runs
else
  echo "(no $keep_pages: the cost of the release is not measured)"
fi

# --- peak memory ---------------------------------------------------------------------------------
# Nothing of vo.ded grows with the input: the chunks in flight are bounded, and the pages of a
# mapped file are released once walked (they stay in the page cache, outside the tool's count).
if [ -x /usr/bin/time ]; then
  echo "== peak resident memory of vo.ded on all cores (GNU time %M: mapped pages it holds count);"
  echo "   goal under 64 MiB whatever the input's size; load $(load)"
  peak=$build/peak.txt
  memory_row() {  # WHAT MOST COMMAND...: the peak of the last command of a pipe, which time runs
    local what=$1 most=$2 mib
    shift 2
    eval "$*" >/dev/null
    mib=$(awk '{printf "%.1f", $1 / 1024}' "$peak")
    if [ "$most" != - ]; then
      most="< $most $(awk -v v="$mib" -v m="$most" 'BEGIN {print (v < m) ? "met" : "NOT met"}')"
    fi
    printf '%-52s %8s MiB   %s\n' "$what" "$mib" "$most"
  }
  timed="/usr/bin/time -o $peak -f %M"
  if [ "${BENCH_SPARSE:-1}" != 0 ]; then
    memory_row "16 GiB sparse file, mapped" 64 "$timed" "$vo" "$sparse"
  fi
  memory_row "1 GiB of text, piped (cat F | vo.ded /dev/stdin)" 64 \
    cat "$text1g" \| "$timed" "$vo" /dev/stdin
  if [ -n "$exes1g" ]; then
    memory_row "1 GiB of executables, piped" 64 cat "$exes1g" \| "$timed" "$vo" /dev/stdin
    memory_row "1 GiB of executables, mapped" 64 "$timed" "$vo" "$exes1g"
  fi
  memory_row "1 GiB of zeros, mapped" 64 "$timed" "$vo" "$cache/zeros-1g.bin"
  memory_row "1 GiB of text, mapped" 64 "$timed" "$vo" "$text1g"
  if [ -n "$elf" ]; then
    memory_row "ELF $(basename "$elf") ($(size_of "$elf")), mapped" 64 "$timed" "$vo" "$elf"
  fi
  if [ -f "$keep_pages" ]; then
    memory_row "1 GiB of text, mapped, release off (keep_pages)" - \
      env LD_PRELOAD="$keep_pages" "$timed" "$vo" "$text1g"
  fi
else
  echo "(no /usr/bin/time, from the package time: peak memory not measured)"
fi

# --- exactness --------------------------------------------------------------------------------
echo "== checking vo.ded's output against the plain reference"
failed=0
# Every input in every mode, as the plain reference lists it.
same_as_native "$ref" lf "${inputs[@]}" -- "$vo" || failed=1
piped() {  # COMMAND... FILE: COMMAND on FILE read through a pipe
  cat "${@: -1}" | "${@:1:$#-1}" /dev/stdin
}
real=()
for f in "$elf" "$pe"; do if [ -n "$f" ]; then real+=("$f"); fi; done
if ((${#real[@]})); then
  # One core, all cores and the stream read each walk the real executables their own way; all
  # must print what the mapped file on all cores prints.
  echo "== checking vo.ded through a pipe (cat F | vo.ded /dev/stdin) against vo.ded F"
  same_as_native "$vo" lf "${real[@]}" -- piped "$vo" || failed=1
  echo "== checking vo.ded on one core (taskset -c $one_cpu) against vo.ded on all cores"
  same_as_native "$vo" lf "${real[@]}" -- taskset -c "$one_cpu" "$vo" || failed=1
fi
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
