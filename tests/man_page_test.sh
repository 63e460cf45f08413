#!/usr/bin/env bash
# The manual page renders without a single warning, its SYNOPSIS shows the forms that the
# built tool's usage line and help switches really accept, and its footer names the project's
# version (the page is kept as it is installed, so a version bump must reach it by hand).
# Usage: man_page_test.sh PAGE VO_DED VERSION
set -uo pipefail
source "$(dirname "$0")/checks.sh"
page=$1
vo_ded=$2
version=$3

if ! command -v groff >/dev/null; then
  echo "SKIP: groff is not installed (apt-get install groff-base), so the page cannot be rendered"
  exit "$skip"
fi

failed=0

# The footer's source, the .TH line's fourth field: "Zenkar VERSION".
th_source=$(sed -n 's/^\.TH VO\.DED 1 [^ ]* "\([^"]*\)".*/\1/p' "$page")
expect_same ".TH names the project's version" "Zenkar $version" "$th_source"

# Every warning groff knows counts as an error.
warnings=$(LC_ALL=C groff -man -ww -z "$page" 2>&1 >/dev/null)
expect_same "groff -man -ww -z reports warnings" "" "$warnings"

# man(1) runs its own preprocessors first; it must stay silent as well. Some minimal systems put
# a stub in man's place, which cannot tell its version.
if man --version >/dev/null 2>&1; then
  warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  expect_same "man --warnings -l reports warnings" "" "$warnings"
else
  echo "note: no working man(1) here; only groff rendered the page"
fi

# The SYNOPSIS as plain text: wide lines, no bold or underline, from its heading to the next
# empty line.
synopsis=$(LC_ALL=C groff -man -Tascii -P-cbou -rLL=200n "$page" 2>/dev/null |
  sed -n '/^SYNOPSIS$/,/^$/p' | sed '1d;$d' | sed 's/^ *//')

# The first form is the tool's own usage line without its "Usage:" and the redirection into a
# log file, which is a shell's business and not an argument.
usage=$("$vo_ded" -h)
usage_line=$(printf '%s\n' "$usage" | sed -n 's/^Usage: *//p' | sed 's/ \[> LogFile\]$//')
help_line='vo.ded ? | /? | -? | -h | -H | /h | /H'
expect_same "SYNOPSIS differs from the usage line and the help switches" \
  "$usage_line"$'\n'"$help_line" "$synopsis"

# The usage screen's first line names the version, which the page quotes as it is; its contact
# line names the README's section on reporting problems, which the page names too.
expect_same "the usage screen's first line" "vo.ded $version lists" \
  "$(printf '%s\n' "$usage" | head -n 1 | cut -d' ' -f1-3)"
grep -qF "\"vo.ded $version lists\"" "$page" || fail "the page does not quote the first line"
[[ $usage == *'"Reporting problems" in the README'* ]] ||
  fail "the usage screen does not name the README's Reporting problems"
grep -q 'Reporting problems' "$page" || fail "the page does not name Reporting problems"

# Each help switch that the SYNOPSIS names prints the usage screen with status 0.
read -r -a switches <<<"${help_line#vo.ded }"
for s in "${switches[@]}"; do
  [ "$s" = "|" ] && continue
  out=$("$vo_ded" "$s")
  status=$?
  expect_same "vo.ded $s: exit status" 0 "$status"
  expect_same "vo.ded $s: the usage screen" "$usage" "$out"
done

exit "$failed"
