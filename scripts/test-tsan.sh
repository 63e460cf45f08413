#!/usr/bin/env bash
# Builds the unit tests with ThreadSanitizer (the native compiler) in a folder of its own (build-tsan, or the one
# given) and runs those that start threads: the pool that walks chunks and its splice, the
# read-ahead of a stream and its ring, the mapped file whose walked pages the walking threads
# drop, the progress line, the differential tests on several threads, and the tool's own path
# (its inputs, the dump and the chores of release) on several threads. Only the unit tests,
# which drive those threads directly and in every arrangement; the executable runs the same code.
# Exits non-zero on any failure or report.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
dir=${1:-build-tsan}

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags"
cmake --build "$dir" -j"$jobs" --target unit_tests

# The differential tests that split the walk or read ahead, on a share of their random buffers
# (each of which still picks its own chunk size, threads and reader): the sanitizer walks them
# some twenty times slower.
tests="DumpChunksTest.*:SpliceTest.*:ReadAheadTest.*:ChunkRingTest.*:InputTest.*:ProgressTest.*"
tests+=":DifferentialTest.RandomBuffersMatchTheReference:DifferentialTest.StreamsThatWait*"
tests+=":DifferentialTest.WaitAfterEveryByte:DifferentialTest.WalksThatNeverMeet"
tests+=":ShippedPathTest.*"
export ZENKAR_RANDOM_BUFFERS=${ZENKAR_RANDOM_BUFFERS:-40}
# A report fails the run (status 66) once every test has run, so that each race is told.
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:history_size=4"
"$dir/tests/unit_tests" --gtest_filter="$tests"
