#!/usr/bin/env bash
# Makes the Debian package and the Windows zip with the commands the README gives, and checks what
# a user gets: the package's exact file list, its control fields, a tool that runs from an
# extracted copy, its documents, and no error from lintian; the zip's four files, and a vo.ded.exe
# from it that runs under Wine and carries its version resource. scripts/test.sh runs it; alone,
# it builds what it needs.
# NATIVE_BUILD and WINDOWS_BUILD name the build folders (default build and build-win).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
native=${NATIVE_BUILD:-build}
windows=${WINDOWS_BUILD:-build-win}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; if declare -F wine_done >/dev/null; then wine_done; fi' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# Expected and actual text side by side when they differ.
expect_same() {
  local what=$1 expected=$2 actual=$3
  if [ "$expected" != "$actual" ]; then
    fail "$what"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
  fi
}

echo "== the Debian package: cmake --build $native --target package"
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release
cmake --build "$native" -j"$jobs" --target package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$native/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$native/zenkar_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  fail "no $deb"
  ls "$native"/*.deb 2>/dev/null || true
  exit 1
fi

# Exactly these files, and no folder but the ones that hold them.
files=(./usr/bin/vo.ded ./usr/share/man/man1/vo.ded.1.gz ./usr/share/doc/zenkar/copyright
  ./usr/share/doc/zenkar/changelog.gz)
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
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer: '$(field Maintainer)'"
# dpkg-shlibdeps names the C library the binary links, with its least version; the C++ runtime is
# linked into the tool.
depends=$(field Depends)
[[ $depends =~ libc6\ \(\>=\ [0-9] && ! $depends =~ libstdc\+\+ ]] ||
  fail "Depends, not from shlibdeps: '$depends'"
description=$(field Description)
[ -n "$(sed -n 1p <<<"$description")" ] && [ "$(wc -l <<<"$description")" -ge 2 ] ||
  fail "Description: a line and a paragraph wanted, got: '$description'"

dpkg-deb -x "$deb" "$tmp/deb"
usr=$tmp/deb/usr
"$native/vo.ded" -h >"$tmp/usage"
if "$usr/bin/vo.ded" -h >"$tmp/deb-usage"; then
  cmp -s "$tmp/usage" "$tmp/deb-usage" || fail "packaged vo.ded -h: not the usage screen"
else
  fail "packaged vo.ded -h: exit status $?"
fi
# The stripped binary still lists.
printf '\0\0Hello\0' >"$tmp/hello.bin"
expect_same "packaged vo.ded on a file" "00000002: A Hello" "$("$usr/bin/vo.ded" "$tmp/hello.bin")"
zcat "$usr/share/man/man1/vo.ded.1.gz" | cmp -s - docs/vo.ded.1 || fail "vo.ded.1.gz is not docs/vo.ded.1"
footer=$(LC_ALL=C MANWIDTH=80 man -l "$usr/share/man/man1/vo.ded.1.gz" 2>/dev/null | tail -n 1)
[[ $footer == "Zenkar $version "* ]] || fail "the packaged page's footer: '$footer'"
cmp -s "$usr/share/doc/zenkar/copyright" LICENSE || fail "copyright is not LICENSE"
zcat "$usr/share/doc/zenkar/changelog.gz" >"$tmp/changelog"
expect_same "the Debian changelog's latest version" "$version" \
  "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)"

echo "== lintian $deb"
# Errors fail the run; warnings are shown.
lintian --fail-on error "$deb" 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports an error"

echo "== the Windows zip: cmake --build $windows --target package"
[ -f "$windows/CMakeCache.txt" ] ||
  cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build "$windows" -j"$jobs" --target package
name=zenkar-$version-win64
zip=$windows/$name.zip
if [ ! -f "$zip" ]; then
  fail "no $zip"
  exit 1
fi
expect_same "$zip: the file list" \
  "$(printf "$name/%s\n" LICENSE README.md vo.ded.exe vo.ded.txt)" \
  "$(cmake -E tar tf "$zip" | sort)"
mkdir "$tmp/zip"
(cd "$tmp/zip" && cmake -E tar xf "$root/$zip")
unpacked=$tmp/zip/$name
cmp -s "$unpacked/LICENSE" LICENSE || fail "the zip's LICENSE differs"
cmp -s "$unpacked/README.md" README.md || fail "the zip's README.md differs"
# Plain text: the page rendered, without troff requests or terminal overstrikes.
grep -q '^NAME$' "$unpacked/vo.ded.txt" || fail "vo.ded.txt has no NAME heading"
grep -q "^Zenkar $version " "$unpacked/vo.ded.txt" || fail "vo.ded.txt's footer lacks the version"
if grep -q -e '^\.[A-Z]' -e $'\b' "$unpacked/vo.ded.txt"; then
  fail "vo.ded.txt holds troff requests or overstrikes"
fi

source scripts/cross-checks.sh
wine_ready
echo "== $name/vo.ded.exe -h under Wine"
LC_ALL=C sed 's/$/\r/' "$tmp/usage" >"$tmp/usage-crlf"
if wine "$unpacked/vo.ded.exe" -h >"$tmp/exe-usage"; then
  cmp -s "$tmp/usage-crlf" "$tmp/exe-usage" || fail "the zip's vo.ded.exe -h: not the usage screen"
else
  fail "the zip's vo.ded.exe -h: exit status $?"
fi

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
check_version_resource "$unpacked/vo.ded.exe"

[ "$failed" -eq 0 ] && echo "packages: all checks passed"
exit "$failed"
