#!/usr/bin/env bash
# The README's recipes for a tree of files, run as written: one process per core with xargs, and
# GNU parallel on this machine alone. Every file's lines must be the tool's listing of that file,
# each after the file's name; the tree listed must come out as it went in.
# Usage: corpus_recipes_test.sh README VO_DED
set -uo pipefail
source "$(dirname "$0")/checks.sh"
readme=$(realpath "$1")
vo_ded=$(realpath "$2")

failed=0

# A HOME of its own, since the recipes name ~/corpus; the tool as `vo.ded` on the PATH.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/bin" "$home/corpus/sub dir/deeper" "$home/corpus/-dash"
ln -s "$vo_ded" "$home/bin/vo.ded"
export HOME=$home PATH=$home/bin:$PATH LC_ALL=C

# Real executables, text of both kinds, a file without text, an empty one, odd names.
cd "$home/corpus" || exit 1
cp "$vo_ded" vo.ded.copy
cp /bin/sh "sub dir/deeper/sh"
printf 'plain text\0\001W\0i\0d\0e\0 \0t\0e\0x\0t\0\0\0more' > "sub dir/two kinds.bin"
printf '\0\001\002\003' > "-dash/no text"
: > empty
for i in $(seq 1 40); do printf 'file %d text\n' "$i" > "sub dir/f$i"; done
tree_before=$(find . -type f -print0 | sort -z | xargs -0 md5sum)

# What each file's lines must be: the tool's listing of it, each line after its name and SEP
# (default ':').
expected() {
  local line
  while IFS= read -r line; do printf '%s%s%s\n' "$1" "${2-:}" "$line"; done < <(vo.ded "$1")
}

mapfile -d '' files < <(find . -type f -print0 | sort -z)

# One process per core: a tree of listings beside the corpus.
script=$(fenced_block "$readme" 'xargs -0')
[ -n "$script" ] || fail "no recipe with xargs -0 in $readme"
(cd "$home" && bash -c "$script") 2>"$home/xargs.err"
for f in "${files[@]}"; do
  got=$(cat "$home/corpus-listings/$f.txt" 2>/dev/null) || fail "xargs: no listing of $f"
  [ "$got" = "$(expected "$f")" ] || fail "xargs: the listing of $f differs"
done
listings=$(cd "$home/corpus-listings" && find . -type f | wc -l)
[ "$listings" -eq "${#files[@]}" ] || fail "xargs: $listings listings of ${#files[@]} files"
[ ! -s "$home/xargs.err" ] || fail "xargs: standard error: $(cat "$home/xargs.err")"
[ "$(find . -type f -print0 | sort -z | xargs -0 md5sum)" = "$tree_before" ] ||
  fail "xargs: the tree listed changed"

if ! command -v parallel >/dev/null; then
  echo "SKIP: GNU parallel is not installed (apt-get install parallel); the xargs recipe passed"
  [ "$failed" -eq 0 ] && exit "$skip"
  exit 1
fi

# GNU parallel, here alone: every line in one file, each file's lines together and in order,
# after the file's name and a tab; tests/many_machines_test.sh runs it with another host.
# The recipe for a tree every host mounts at /mnt/corpus, with this tree there.
script=$(fenced_block "$readme" 'cd /mnt/corpus')
[ -n "$script" ] || fail "no recipe for a tree too big to copy in $readme"
script=$(grep -v '^hosts=' <<<"${script//\/mnt\/corpus/\~\/corpus}")
(cd "$home" && hosts=: bash -c "$script") 2>"$home/parallel.err"
status=$?
[ "$status" -eq 0 ] || fail "parallel: status $status with every file listed"
all=$(cat "$home/corpus-listing.txt")
total=0
for f in "${files[@]}"; do
  want=$(expected "$f" $'\t')
  [ -n "$want" ] && total=$((total + $(wc -l <<<"$want")))
  got=$(f="$f"$'\t' awk 'index($0, ENVIRON["f"]) == 1' <<<"$all")
  [ "$got" = "$want" ] || fail "parallel: the lines of $f differ"
  # Together: no other file's line between the first and the last.
  if [ -n "$want" ]; then
    block=$(grep -aF -A "$(($(wc -l <<<"$want") - 1))" -m 1 -x -- "$(head -n 1 <<<"$want")" <<<"$all")
    [ "$block" = "$want" ] || fail "parallel: the lines of $f are not together"
  fi
done
[ "$(wc -l <"$home/corpus-listing.txt")" -eq "$total" ] || fail "parallel: lines of no file"
[ "$(find . -type f -print0 | sort -z | xargs -0 md5sum)" = "$tree_before" ] ||
  fail "parallel: the tree listed changed"

exit "$failed"
