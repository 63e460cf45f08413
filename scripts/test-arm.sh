#!/usr/bin/env bash
# The 64-bit ARM build (build-arm/vo.ded) tested under qemu-aarch64: scripts/test-qemu.sh arm64,
# which tells what is checked.
exec bash "$(dirname "$0")/test-qemu.sh" arm64
