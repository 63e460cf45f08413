#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh

echo "== native build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

# further builds and their tests are added below
echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) and tests"
bash scripts/test-sanitize.sh
echo "== ThreadSanitizer build of the tests that start threads"
bash scripts/test-tsan.sh
echo "== fuzzing against the reference scanner"
bash scripts/fuzz.sh 120
bash scripts/test-windows.sh
bash scripts/test-windows.sh i686
bash scripts/test-arm.sh
bash scripts/test-qemu.sh armhf
bash scripts/test-qemu.sh s390x
bash scripts/test-i686.sh
bash scripts/test-package.sh
