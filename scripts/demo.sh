#!/usr/bin/env bash
# Builds the tool and lists the text in the sample file that the build writes, in each mode.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-demo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" >/dev/null
for mode in "" -r -d; do
  echo "== vo.ded $mode build-demo/sample.bin"
  # Windows-1251 and DOS 866 bytes turned into UTF-8 for this terminal.
  case "$mode" in
    -r) build-demo/vo.ded -r build-demo/sample.bin | iconv -f cp1251 -t utf-8 ;;
    -d) build-demo/vo.ded -d build-demo/sample.bin | iconv -f cp866 -t utf-8 ;;
    *) build-demo/vo.ded build-demo/sample.bin ;;
  esac
done
