#!/usr/bin/env bash
# fuzz.sh [SECONDS] [LIBFUZZER FLAGS...]: builds the fuzz target with clang in build-fuzz and runs
# it for SECONDS (default 120; 0 means no time limit) from a fixed seed and the generated seed
# corpus. Any further arguments go to libFuzzer, e.g. `bash scripts/fuzz.sh 0 -runs=10000000`.
# A crash or a difference from the reference fails the run and prints the input in hex.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
shift $(($# > 0 ? 1 : 0))

dir=${FUZZ_DIR:-build-fuzz}  # FUZZ_DIR: another folder, to keep a long run apart
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DZENKAR_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" --target dump_fuzzer -j"$(nproc)" >/dev/null

# A fresh corpus each run, so that a run with the same seed and time does the same work.
rm -rf "$dir/seeds" "$dir/corpus" "$dir/artifacts"
mkdir -p "$dir/corpus" "$dir/artifacts"
bash fuzz/make_seeds.sh "$dir/seeds"

if ((seconds > 0)); then limit="for ${seconds}s"; else limit="without a time limit"; fi
echo "== fuzzing every walk against the reference scanner $limit (seed 1)"
# One line per input that grew the corpus is noise in a log; progress lines and any report stay.
set +e
"$dir/fuzz/dump_fuzzer" -seed=1 -max_total_time="$seconds" -max_len=8192 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$@" "$dir/corpus" "$dir/seeds" 2>&1 |
  grep --line-buffered -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE) |# Uses: [0-9]+$'
status=${PIPESTATUS[0]}
set -e

if ((status != 0)); then
  for f in "$dir"/artifacts/*; do
    [ -e "$f" ] || continue
    echo "== failing input $f ($(wc -c <"$f") bytes; first byte: charset 0 none, 1 -r, 2 -d):"
    od -An -v -tx1 "$f"
    echo "== run it again with: $dir/fuzz/dump_fuzzer $f"
  done
  echo "fuzz: FAILED (status $status)" >&2
  exit 1
fi
