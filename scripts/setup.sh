#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and the machine lacks.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

packages=(
  cmake make g++                      # the native build
  libgtest-dev googletest             # unit and end-to-end tests
  libbenchmark-dev                    # microbenchmarks
  g++-mingw-w64-x86-64 wine64 wine    # the Windows build, tested under Wine
  g++-mingw-w64-i686 wine32:i386      # the 32-bit Windows build, under Wine's 32-bit part
  g++-aarch64-linux-gnu qemu-user     # the 64-bit ARM build, tested under qemu-aarch64
  g++-arm-linux-gnueabihf             # the 32-bit ARM build, tested under qemu-arm
  g++-s390x-linux-gnu                 # the big-endian IBM Z build, tested under qemu-s390x
  g++-i686-linux-gnu                  # the 32-bit x86 build, run natively
  clang libclang-rt-14-dev            # sanitizers and the fuzzer
  groff-base man-db                   # the manual page
  binutils coreutils util-linux       # peers of the benchmark, setpriv
  mount bash                          # losetup for the loop device test; process substitution
  dpkg-dev lintian                    # the Debian package: shlibdeps, dpkg-parsechangelog, checks
  gzip                                # its manual page and changelog, compressed
  time                                # GNU time: the benchmark's peak resident memory (%M)
  parallel rsync                      # GNU parallel: the README's recipes for many machines,
  openssh-server                      #   tested against an sshd on 127.0.0.1
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  apt_install "${missing[@]}"
fi
