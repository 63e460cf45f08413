#!/usr/bin/env bash
# Builds vo.ded for a processor this machine does not have and tests it under qemu-user:
#   bash scripts/test-qemu.sh arm64   64-bit ARM (build-arm), NEON walk
#   bash scripts/test-qemu.sh armhf   32-bit ARM with hardware floating point (build-armhf),
#                                     NEON walk where the processor has it (qemu's has)
#   bash scripts/test-qemu.sh s390x   IBM Z (build-s390x): big-endian, plain walk
# The unit and differential tests (which must have compared the walks named), the end-to-end
# table (run by the native e2e_tests against the emulated vo.ded), and the output on real
# executables, libLLVM and shell32.dll among them, which must be the native build's byte for
# byte in all three modes. scripts/test.sh runs it after the native build; alone, it builds what
# it needs. NATIVE_BUILD names the native build folder (default build).
#
# The 32-bit and big-endian builds run a share of the slowest test under the emulator, which walks
# some fifty times slower than the processor: 600 of the differential test's 3000 random buffers
# (ZENKAR_RANDOM_BUFFERS); arm64 runs them all, as it always has. Each still compares every walk
# with the reference, and the end-to-end table runs whole on every build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
native=${NATIVE_BUILD:-build}

target=${1:-}
case "$target" in
  arm64)
    triple=aarch64-linux-gnu package=g++-aarch64-linux-gnu qemu=qemu-aarch64 build=build-arm
    walks="plain NEON" buffers=3000 ;;
  armhf)
    triple=arm-linux-gnueabihf package=g++-arm-linux-gnueabihf qemu=qemu-arm build=build-armhf
    walks="plain NEON" buffers=600 ;;
  s390x)
    triple=s390x-linux-gnu package=g++-s390x-linux-gnu qemu=qemu-s390x build=build-s390x
    walks="plain" buffers=600 ;;
  *)
    echo "usage: $0 arm64|armhf|s390x" >&2
    exit 2 ;;
esac

source scripts/lib.sh
need_commands "the $target build" "$package qemu-user" "$triple-g++" "$qemu"
# The emulator loads the program's dynamic loader and libraries from the cross C library.
run=("$qemu" -L "/usr/$triple")

echo "== $target build and its unit tests under $qemu"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"
# qemu-user (7.2) does not hand an emulated 32-bit ARM or s390x program the bus error of a read
# past the end of a file cut short under its mapping: it ends the program ("uncaught target
# signal 7") whatever handler the program set. So the fault guard's tests, and the file cut
# short under its windows, run natively, on i686 and on arm64 only; the guard itself is the same
# code on every Linux build.
filter='*'
[ "$target" = arm64 ] || filter='-FaultGuard*:InputTest.FileCutShortUnderItsWindowsStopsAtTheCut'
# qemu-user (7.2) hands a 32-bit ARM program's mmap its file offset cut to 32 bits, so a window
# mapped at 8 GiB shows the file's first bytes: the sparse file past 4 GiB in windows is the i686
# build's to test (natively, where the system maps it where it is asked), not the emulator's.
[ "$target" = armhf ] && filter+=':InputTest.SparseFileInWindowsPassesOverItsHole'
# qemu-user keeps the memory of every thread a process has started until the process ends, and
# the differential test's random buffers start tens of thousands of them (a pool for each split
# walk): they run apart, in sixteen runs of a sixteenth of them each, other buffers in each, so
# that no run holds more than about 2 GiB (all of them in one run held 21 GB).
random=DifferentialTest.RandomBuffersMatchTheReference
if [ "$filter" = '*' ]; then filter="-$random"; else filter+=":$random"; fi
random_buffers() {
  local part
  for part in $(seq 0 15); do
    GTEST_FILTER=$random ZENKAR_RANDOM_BUFFERS=$((buffers / 16)) ZENKAR_RANDOM_SEED=$part \
      "${run[@]}" "$build/tests/unit_tests" || return 1
  done
}
GTEST_FILTER=$filter unit_tests "$build" $walks -- random_buffers
echo "the differential test's $buffers random buffers passed, in sixteen runs"

echo "== end-to-end table against the $target vo.ded under $qemu"
exe=$root/$build/vo.ded
failed=0
native_suites_against "$native" "${run[*]} $exe" e2e_tests || failed=1

echo "== the $target vo.ded against the native one on real executables"
mapfile -t files < <(real_executables "$exe" "$native/vo.ded")
same_as_native "$native/vo.ded" lf "${files[@]}" -- "${run[@]}" "$exe" || failed=1

echo "== a reader that goes away: the $target vo.ded ends quietly"
quiet_on_closed_pipe "${files[0]}" "${run[@]}" "$exe" || failed=1
exit "$failed"
