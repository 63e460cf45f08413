#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang, any finding is
# fatal) in build-asan and runs the whole test suite there; the end-to-end tests run the
# sanitizer-built vo.ded. Exits non-zero on any failure or finding.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
dir=build-asan

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags"
cmake --build "$dir" -j"$jobs"

# Leaks count as failures; a report names the place by its source line.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" -j"$jobs" --output-on-failure
