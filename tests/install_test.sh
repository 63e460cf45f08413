#!/usr/bin/env bash
# Installs the build into an empty folder, as a user would, and checks that exactly the tool and
# its manual page land there, that the installed tool runs, that man finds the page once the tool
# is on PATH, and that the manifest removes them again.
# Usage: install_test.sh CMAKE BUILD_DIR BINDIR MANDIR PAGE VO_DED
set -uo pipefail
source "$(dirname "$0")/checks.sh"
cmake=$1
build=$2
bindir=$3
mandir=$4
page=$5
vo_ded=$6

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

failed=0

if ! log=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
  echo "$log"
  fail "cmake --install failed"
  exit 1
fi

installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
expected=$(printf '%s\n' "$bindir/vo.ded" "$mandir/man1/vo.ded.1" | sort)
if [ "$installed" != "$expected" ]; then
  fail "installed files differ"
  diff <(echo "$expected") <(echo "$installed")
fi

[ -x "$prefix/$bindir/vo.ded" ] || fail "$bindir/vo.ded is not executable"
cmp -s "$page" "$prefix/$mandir/man1/vo.ded.1" || fail "the installed manual page differs"

# The installed copy answers -h with the same usage screen as the built one, status 0.
expected_usage=$("$vo_ded" -h)
usage=$("$prefix/$bindir/vo.ded" -h)
status=$?
[ "$status" -eq 0 ] || fail "installed vo.ded -h: exit status $status"
if [ "$usage" != "$expected_usage" ]; then
  fail "installed vo.ded -h: usage screen differs"
  diff <(echo "$expected_usage") <(echo "$usage")
fi

# As the README says: with the prefix's bin folder on PATH, man finds the page beside it, in
# ../share/man, with no MANPATH (man-db; another man may not look there).
if man --version 2>/dev/null | grep -q '^man [0-9]'; then
  found=$(env -u MANPATH PATH="$prefix/$bindir:/usr/bin:/bin" man -w vo.ded 2>&1)
  [ "$found" = "$prefix/$mandir/man1/vo.ded.1" ] || fail "man -w vo.ded with $bindir on PATH: $found"
fi

# And the install's manifest removes what it put there.
xargs rm <"$build/install_manifest.txt" || fail "xargs rm < install_manifest.txt"
left=$(cd "$prefix" && find . ! -type d)
[ -z "$left" ] || fail "left after removing the manifest's files: $left"

exit "$failed"
