#!/usr/bin/env bash
# Makes the Debian package and the Windows zip with the commands the README gives, and checks what
# a user gets: the package's exact file list, its control fields, a tool that runs from an
# extracted copy, its documents, and no error from lintian; the zip's four files, and a vo.ded.exe
# from it that runs under Wine and carries its version resource; the portable Linux archives'
# four files, and a vo.ded from each that runs in an empty root, where no C library is, and lists
# as the native build does. scripts/test.sh runs it; alone, it builds what it needs.
# Usage: test-package.sh [deb] [zip] [portable]   (the kinds to make and check; all by default)
# NATIVE_BUILD and WINDOWS_BUILD name the build folders (default build and build-win).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
native=${NATIVE_BUILD:-build}
windows=${WINDOWS_BUILD:-build-win}
kinds=" ${*:-deb zip portable} "

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; if declare -F wine_done >/dev/null; then wine_done; fi' EXIT
source tests/checks.sh
failed=0

# configured FOLDER [TOOLCHAIN [OPTION...]]: configures FOLDER if it is not yet, with the
# toolchain file for a cross build.
configured() {
  local folder=$1 toolchain=${2:-}
  local -a cross=()
  [ -n "$toolchain" ] && cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" "${@:3}")
  [ -f "$folder/CMakeCache.txt" ] ||
    cmake -S . -B "$folder" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release
}

# build_package FOLDER [TOOLCHAIN [OPTION...]]: makes the package of FOLDER, configured first.
build_package() {
  configured "$@"
  cmake --build "$1" -j"$jobs" --target package
}

# build_portable FOLDER [TOOLCHAIN [OPTION...]]: makes the portable archive in the folder that makes
# the processor's Debian package, from the objects already built there: ZENKAR_PORTABLE changes
# only how vo.ded is linked and packed, and a folder of its own would compile every source again.
# The option is turned off after, and vo.ded linked as it was, so that the folder's package and
# tests are what they were.
build_portable() {
  local folder=$1 status=0
  configured "$@"
  cmake -S . -B "$folder" -DZENKAR_PORTABLE=ON >/dev/null &&
    cmake --build "$folder" -j"$jobs" --target package || status=1
  cmake -S . -B "$folder" -DZENKAR_PORTABLE=OFF >/dev/null &&
    cmake --build "$folder" -j"$jobs" --target vo.ded >/dev/null || status=1
  return "$status"
}

# check_deb FOLDER ARCH [RUNNER...]: the package FOLDER made for the Debian architecture ARCH;
# RUNNER starts the packaged vo.ded where this machine cannot run it itself.
check_deb() {
  local folder=$1 arch=$2
  shift 2
  local -a runner=("$@")
  local deb=$folder/zenkar_${version}_${arch}.deb out=$tmp/deb-$arch
  echo "== the Debian package $deb"
  if [ ! -f "$deb" ]; then
    fail "no $deb"
    ls "$folder"/*.deb 2>/dev/null || true
    return
  fi

  # Exactly these files, and no folder but the ones that hold them.
  local files=(./usr/bin/vo.ded ./usr/share/man/man1/vo.ded.1.gz ./usr/share/doc/zenkar/copyright
    ./usr/share/doc/zenkar/changelog.gz)
  local expected entries f d
  expected=$(for f in "${files[@]}"; do
    echo "$f"
    d=$(dirname "$f")
    while [ "$d" != . ]; do
      echo "$d/"
      d=$(dirname "$d")
    done
  done | sort -u)
  entries=$(dpkg-deb -c "$deb" | awk '{print $6}' | sort)
  expect_same "$deb: the file list" "$expected" "$entries"

  field() { dpkg-deb -f "$deb" "$1"; }
  expect_same "Package" zenkar "$(field Package)"
  expect_same "Version" "$version" "$(field Version)"
  expect_same "Architecture" "$arch" "$(field Architecture)"
  expect_same "Section" utils "$(field Section)"
  [[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
    fail "Maintainer: '$(field Maintainer)'"
  # The C library the binary links, with its least version, and nothing else: the C++ runtime is
  # linked into the tool. Natively dpkg-shlibdeps names it; a cross build derives it from the
  # symbol versions the binary asks for (cmake/package-layout.cmake).
  local depends description
  depends=$(field Depends)
  [[ $depends =~ ^libc6\ \(\>=\ [0-9][0-9.]*\)$ ]] ||
    fail "Depends: the C library only, got '$depends'"
  description=$(field Description)
  [ -n "$(sed -n 1p <<<"$description")" ] && [ "$(wc -l <<<"$description")" -ge 2 ] ||
    fail "Description: a line and a paragraph wanted, got: '$description'"
  # The binary is of the architecture the package names.
  dpkg-deb -x "$deb" "$out"
  local usr=$out/usr machine
  machine=$(LC_ALL=C readelf -h "$usr/bin/vo.ded" | sed -n 's/^ *Machine: *//p')
  case "$arch" in
    amd64) [[ $machine == *X86-64* ]] ;;
    arm64) [[ $machine == AArch64 ]] ;;
    armhf) [[ $machine == ARM ]] ;;
    i386) [[ $machine == *80386* ]] ;;
  esac || fail "$deb: vo.ded is built for '$machine', not $arch"

  if "${runner[@]}" "$usr/bin/vo.ded" -h >"$tmp/deb-usage"; then
    cmp -s "$tmp/usage" "$tmp/deb-usage" || fail "$arch: packaged vo.ded -h: not the usage screen"
  else
    fail "$arch: packaged vo.ded -h: exit status $?"
  fi
  # The stripped binary still lists.
  expect_same "$arch: packaged vo.ded on a file" "00000002: A Hello" \
    "$("${runner[@]}" "$usr/bin/vo.ded" "$tmp/hello.bin")"
  zcat "$usr/share/man/man1/vo.ded.1.gz" | cmp -s - docs/vo.ded.1 ||
    fail "$arch: vo.ded.1.gz is not docs/vo.ded.1"
  local footer
  footer=$(LC_ALL=C MANWIDTH=80 man -l "$usr/share/man/man1/vo.ded.1.gz" 2>/dev/null | tail -n 1)
  [[ $footer == "Zenkar $version "* ]] || fail "$arch: the packaged page's footer: '$footer'"
  cmp -s "$usr/share/doc/zenkar/copyright" LICENSE || fail "$arch: copyright is not LICENSE"
  zcat "$usr/share/doc/zenkar/changelog.gz" >"$tmp/changelog"
  expect_same "$arch: the Debian changelog's latest version" "$version" \
    "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)"

  echo "== lintian $deb"
  # Errors fail the run; warnings are shown.
  lintian --fail-on error "$deb" 2>&1 | grep -v '^running with root privileges' || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "$arch: lintian reports an error"
}

# check_zip FOLDER BITS: the zip FOLDER made for Windows of BITS (64 or 32) bits.
check_zip() {
  local folder=$1 bits=$2
  local name=zenkar-$version-win$bits
  local zip=$folder/$name.zip
  echo "== the Windows zip $zip"
  if [ ! -f "$zip" ]; then
    fail "no $zip"
    return
  fi
  expect_same "$zip: the file list" \
    "$(printf "$name/%s\n" LICENSE README.md vo.ded.exe vo.ded.txt)" \
    "$(cmake -E tar tf "$zip" | sort)"
  mkdir "$tmp/zip$bits"
  (cd "$tmp/zip$bits" && cmake -E tar xf "$root/$zip")
  local unpacked=$tmp/zip$bits/$name
  cmp -s "$unpacked/LICENSE" LICENSE || fail "$name: the zip's LICENSE differs"
  cmp -s "$unpacked/README.md" README.md || fail "$name: the zip's README.md differs"
  # Plain text: the page rendered, without troff requests or terminal overstrikes.
  grep -q '^NAME$' "$unpacked/vo.ded.txt" || fail "$name: vo.ded.txt has no NAME heading"
  grep -q "^Zenkar $version " "$unpacked/vo.ded.txt" ||
    fail "$name: vo.ded.txt's footer lacks the version"
  if grep -q -e '^\.[A-Z]' -e $'\b' "$unpacked/vo.ded.txt"; then
    fail "$name: vo.ded.txt holds troff requests or overstrikes"
  fi
  local format
  format=$(LC_ALL=C objdump -f "$unpacked/vo.ded.exe" 2>/dev/null | sed -n 's/.*file format //p')
  case "$bits" in
    64) [ "$format" = pei-x86-64 ] ;;
    32) [ "$format" = pei-i386 ] ;;
  esac || fail "$name: vo.ded.exe is '$format', not a $bits-bit Windows program"

  echo "== $name/vo.ded.exe -h under Wine"
  if wine "$unpacked/vo.ded.exe" -h >"$tmp/exe-usage"; then
    cmp -s "$tmp/usage-crlf" "$tmp/exe-usage" ||
      fail "$name: the zip's vo.ded.exe -h: not the usage screen"
  else
    fail "$name: the zip's vo.ded.exe -h: exit status $?"
  fi
  check_version_resource "$unpacked/vo.ded.exe"
}

# The zip's vo.ded.exe names its version, product and licence where Windows shows them (the
# file's Properties): its version resource, read as the system reads it, by
# tests/version_info_win32.cpp under Wine.
check_version_resource() {
  local exe=$1 reader=$windows/tests/version_info.exe expected
  echo "== the version resource of $exe"
  cmake --build "$windows" -j"$jobs" --target version_info >/dev/null
  expected=$(printf '%s\n' "FixedFileVersion=$version.0" ProductName=Zenkar \
    "ProductVersion=$version" "FileVersion=$version" \
    "FileDescription=vo.ded: list the readable text inside any file" \
    "LegalCopyright=$(grep -m1 '^Copyright ' LICENSE). $(head -n1 LICENSE)." \
    "CompanyName=The Zenkar authors" OriginalFilename=vo.ded.exe)
  expect_same "the version resource of $exe" "$expected" "$(wine "$reader" "$exe" | tr -d '\r')"
}

# check_portable FOLDER ARCH MACHINE [RUNNER...]: the portable archive FOLDER made for the
# processor ARCH; MACHINE is readelf's name for that processor, RUNNER what starts a program of it
# given an empty root (chroot natively, qemu-user with the root as its prefix).
check_portable() {
  local folder=$1 arch=$2 machine=$3
  shift 3
  local -a runner=("$@")
  local name=zenkar-$version-$arch-linux
  local tgz=$folder/$name.tar.gz out=$tmp/portable-$arch
  echo "== the portable archive $tgz"
  if [ ! -f "$tgz" ]; then
    fail "no $tgz"
    return
  fi
  expect_same "$tgz: the file list" "$(printf "$name/%s\n" LICENSE README.md vo.ded vo.ded.1)" \
    "$(tar tzf "$tgz" | grep -v '/$' | sort)"
  mkdir "$out"
  tar xzf "$tgz" -C "$out"
  local unpacked=$out/$name
  cmp -s "$unpacked/README.md" README.md || fail "$name: README.md differs"
  cmp -s "$unpacked/LICENSE" LICENSE || fail "$name: LICENSE differs"
  cmp -s "$unpacked/vo.ded.1" docs/vo.ded.1 || fail "$name: vo.ded.1 is not docs/vo.ded.1"
  local header
  header=$(LC_ALL=C readelf -h -l -d "$unpacked/vo.ded")
  [[ $(sed -n 's/^ *Machine: *//p' <<<"$header") == *"$machine"* ]] ||
    fail "$name: vo.ded is not built for $machine"
  if grep -qE 'INTERP|\(NEEDED\)' <<<"$header"; then
    fail "$name: vo.ded asks for a loader or a shared library"
  fi
  # An empty root: the tool and the files it lists, no loader, no C library, nothing else.
  local root=$out/root f
  mkdir "$root"
  cp "$unpacked/vo.ded" "$tmp/hello.bin" "$root/"
  cp "$tmp/program" "$root/program"
  for f in hello.bin program; do
    if "${runner[@]}" "$root" /vo.ded "/$f" >"$out/$f.txt" 2>"$out/err"; then
      cmp -s "$out/$f.txt" <("$native/vo.ded" "$tmp/$f") ||
        fail "$name: vo.ded lists $f unlike the native build"
    else
      fail "$name: vo.ded $f in an empty root: status $?, $(head -c 300 "$out/err")"
    fi
  done
  "${runner[@]}" "$root" /vo.ded -h >"$out/usage" && cmp -s "$out/usage" "$tmp/usage" ||
    fail "$name: vo.ded -h is not the usage screen"
}

# Runners for check_portable: a program of this machine's own run in the root with chroot (as
# root, or in a user namespace where this user may make one); another processor's under
# qemu-user, whose prefix is the root, so that a loader or library would be looked for there.
in_chroot() {
  local root=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    chroot "$root" "$@"
  else
    unshare --map-root-user chroot "$root" "$@"
  fi
}
under_qemu() {
  local qemu=$1 root=$2 program=$3
  shift 3
  (cd "$root" && "$qemu" -L "$root" "$root$program" "${@/#\//$root/}")
}

printf '\0\0Hello\0' >"$tmp/hello.bin"

if [[ $kinds == *" deb "* || $kinds == *" zip "* ]]; then
echo "== the Debian packages: cmake --build FOLDER --target package"
build_package "$native"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$native/CMakeCache.txt")
"$native/vo.ded" -h >"$tmp/usage"
LC_ALL=C sed 's/$/\r/' "$tmp/usage" >"$tmp/usage-crlf"
fi
if [[ $kinds == *" deb "* ]]; then
check_deb "$native" "$(dpkg --print-architecture)"
build_package build-arm cmake/aarch64-linux-gnu.cmake
check_deb build-arm arm64 qemu-aarch64 -L /usr/aarch64-linux-gnu
build_package build-armhf cmake/arm-linux-gnueabihf.cmake
check_deb build-armhf armhf qemu-arm -L /usr/arm-linux-gnueabihf
# The i686 build that scripts/test-i686.sh tests is linked statically to run here; the package
# holds the dynamic one, which is all this folder builds.
build_package build-i686-deb cmake/i686-linux-gnu.cmake -DBUILD_TESTING=OFF
check_deb build-i686-deb i386 \
  /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib

fi

if [[ $kinds == *" zip "* ]]; then
echo "== the Windows zips: cmake --build FOLDER --target package"
source scripts/cross-checks.sh
wine_ready
build_package "$windows" cmake/mingw-w64.cmake
check_zip "$windows" 64
build_package build-win32 cmake/mingw-w64-i686.cmake
check_zip build-win32 32
fi

if [[ $kinds == *" portable "* ]]; then
echo "== the portable Linux archives: the packages' folders again, with ZENKAR_PORTABLE=ON"
build_portable "$native"
"$native/vo.ded" -h >"$tmp/usage"
cp "$native/vo.ded" "$tmp/program"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$native/CMakeCache.txt")
check_portable "$native" x86_64 X86-64 in_chroot
build_portable build-i686-deb cmake/i686-linux-gnu.cmake -DBUILD_TESTING=OFF
check_portable build-i686-deb i686 80386 in_chroot
build_portable build-arm cmake/aarch64-linux-gnu.cmake
check_portable build-arm aarch64 AArch64 under_qemu qemu-aarch64
build_portable build-armhf cmake/arm-linux-gnueabihf.cmake
check_portable build-armhf armhf ARM under_qemu qemu-arm
fi

[ "$failed" -eq 0 ] && echo "packages: all checks passed"
exit "$failed"
