#!/usr/bin/env bash
# The recipes of the README and the manual page, run as they are written there, as a user would
# paste them: in a UTF-8 locale, on a small file whose listing holds UTF-16 runs and bytes from
# 0x80 up (where grep without -a would drop lines), a DOS 866 file and a small tree, with the
# built vo.ded first on PATH. Each recipe must stand in its document word for word, and its whole
# output is checked. Recipes that need a machine of their own (a raw partition, a process, an
# endless stream) are not run.
# Usage: recipes_test.sh README PAGE VO_DED
set -uo pipefail
source "$(dirname "$0")/checks.sh"
readme=$1
page=$2
vo_ded=$3

if ! command -v groff >/dev/null || ! command -v iconv >/dev/null; then
  echo "SKIP: groff and iconv are needed (apt-get install groff-base libc-bin)"
  exit "$skip"
fi
if ! locale -a 2>/dev/null | grep -qix 'C.utf-\?8'; then
  echo "SKIP: no C.UTF-8 locale, in which grep would take the listing for binary data"
  exit "$skip"
fi

failed=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$(realpath "$vo_ded")" "$work/bin/vo.ded"
export PATH="$work/bin:$PATH"
export LC_ALL=C.UTF-8

readme_text=$(<"$readme")
# The page as a reader sees it: troff's escapes resolved, the examples' lines unbroken.
page_text=$(LC_ALL=C groff -man -Tascii -P-cbou -rLL=300n "$page" 2>/dev/null)

# The listing's own bytes for UTF-8 text: letters as Windows-1251 or DOS 866 bytes.
cp1251() { iconv -f utf-8 -t cp1251; }
cp866() { iconv -f utf-8 -t cp866; }
utf16() { printf '%s' "$1" | iconv -f utf-8 -t utf-16le; }

# recipe DOC COMMAND EXPECTED [CHECK]: COMMAND stands in DOC (readme or page) as written; bash
# runs it in the work folder, and it must end with status 0 and print EXPECTED, or leave what the
# command CHECK prints there equal to EXPECTED.
recipe() {
  local doc=$1 command=$2 expected=$3 check=${4:-} text actual status
  if [ "$doc" = readme ]; then text=$readme_text; else text=$page_text; fi
  if [[ $text != *"$command"* ]]; then
    fail "not in the $doc as written: $command"
    return
  fi
  actual=$(cd "$work" && bash -o pipefail -c "$command" 2>&1)
  status=$?
  [ -n "$check" ] && actual=$(cd "$work" && bash -c "$check" 2>&1)
  if [ "$status" -ne 0 ]; then
    fail "status $status: $command"
  elif [ "$actual" != "$expected" ]; then
    fail "$command"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual")
  else
    echo "ok: $command"
  fi
}

# program.exe: ASCII, a UTF-16 run that ends on a Cyrillic letter (a byte 0xD4 in the listing, in
# every mode), a UTF-16 run and an 8-bit run that hold ": U " in their text, Windows-1251 text.
{
  printf '\0\0Plain text: Hello\0'
  utf16 'Open Файл'
  printf '\0\0'
  utf16 'UTF-16 text: U here'
  printf '\0\0Text with : U inside\0'
  printf 'Привет, мир!' | cp1251
  printf '\0'
} >"$work/program.exe"
plain=$(printf '%s\n' '00000002: A Plain text: Hello' '00000014: U Open Ф' \
  '00000028: U UTF-16 text: U here' '00000050: A Text with : U inside')
win1251=$(printf '%s\n' "$plain" '00000065: A Привет, мир!')
u_lines=$(printf '%s\n' '00000014: U Open Ф' '00000028: U UTF-16 text: U here')
{
  printf '\0DOS text: '
  printf 'Привет, мир!' | cp866
  printf '\0'
} >"$work/old.com"
dos866='00000001: A DOS text: Привет, мир!'
listing_of() { cat "$work/$1.listing"; }
printf '%s\n' "$plain" | cp1251 >"$work/program.listing"
printf '%s\n' "$win1251" | cp1251 >"$work/program-r.listing"
printf '%s\n' "$u_lines" | cp1251 >"$work/program-u.listing"
printf '%s\n' "$dos866" | cp866 >"$work/old-d.listing"

# The grep recipes keep the lines that a grep without -a loses here: it drops each line it would
# print that is no UTF-8 ("binary file matches"), such as the run that ends on a Cyrillic letter.
if (cd "$work" && vo.ded program.exe | grep ': U ' 2>/dev/null | grep -q 'U Open'); then
  fail "the fixture does not show the fault: grep without -a kept its lines"
fi

echo "== the README's Usage section"
recipe readme 'vo.ded program.exe > program.txt' "$(listing_of program)" 'cat program.txt'
recipe readme 'vo.ded -r program.exe' "$(listing_of program-r)"
recipe readme 'vo.ded -d old.com' "$(listing_of old-d)"
recipe readme 'vo.ded -r program.exe | iconv -f cp1251 -t utf-8' "$win1251"
recipe readme 'vo.ded -d old.com | iconv -f cp866 -t utf-8' "$dos866"
recipe readme "vo.ded program.exe | grep -a '^[0-9A-F]*: U '" "$(listing_of program-u)"

echo "== the README's What it finds and what it does not"
finds="{ printf '&Сохранить\\0Open Файл\\0Résumé\\0' | iconv -f utf-8 -t utf-16le
  printf '\\0Name: Привет, мир!\\0Name\\tValue\\tNote\\0'; } > finds.bin"
recipe readme "$finds" ""
finds_r=$(printf '%s\n' '00000016: U Open Ф' '0000002A: U Rйsumй' '00000039: A Name: Р' \
  '0000004B: A , Р' '00000055: A Name' '0000005A: A Value' '00000060: A Note')
recipe readme 'vo.ded -r finds.bin | iconv -f cp1251 -t utf-8' "$finds_r"
[[ $readme_text == *$'```\n'"$finds_r"$'\n```'* ]] || fail "the README shows another listing of finds.bin"
recipe readme "vo.ded -r finds.bin | grep -a '^[0-9A-F]*: U ' | iconv -f latin1 -t utf-8" \
  "$(printf '%s\n' '00000016: U Open Ô' '0000002A: U Résumé')"
# What the section says of the listing without an option.
plain_finds=$(printf '%s\n' '00000016: U Open '$'\xD4' '0000002E: U sum' '00000039: A Name: ' \
  '00000055: A Name' '0000005A: A Value' '00000060: A Note')
[ "$(cd "$work" && vo.ded finds.bin)" = "$plain_finds" ] || fail "vo.ded finds.bin: another listing"

echo "== the README's ways round what it does not find"
recipe readme "printf 'T\\0e\\0x\\0t\\0Unexpected EOF\\0' > cut.bin" ""
[ "$(cd "$work" && vo.ded cut.bin)" = "$(printf '%s\n' '00000000: U TextU' '0000000A: A expected EOF')" ] ||
  fail "cut.bin does not show the string cut by the overhang"
recipe readme "vo.ded cut.bin | grep -a 'expected EOF'" '0000000A: A expected EOF'
# big.bin: an 8-bit and a UTF-16 run of 1030 characters each (a full piece and a short one), an
# 8-bit run of exactly 1024 right before a UTF-16 run (adjacent, but not a piece), runs of 3 and 4.
a1030=$(printf 'A%.0s' $(seq 1030))
w1030=$(printf 'W%.0s' $(seq 1030))
b1024=$(printf 'B%.0s' $(seq 1024))
{
  printf '\0%s\0\0' "$a1030"
  printf 'W\0%.0s' $(seq 1030)
  printf '\0\0abc\0abcd\0%s' "$b1024"
  printf 'x\0y\0z\0\0\0'
} >"$work/big.bin"
[ "$(cd "$work" && vo.ded big.bin | wc -l)" -eq 8 ] || fail "big.bin is not listed in 8 lines"
whole=$(printf '%s\n' "00000001: A $a1030" "00000409: U $w1030" '00000C17: A abc' \
  '00000C1B: A abcd' "00000C20: A $b1024" '00001020: U xyz')
rejoin=$(awk '/^  ```sh$/ { inside = 1; block = ""; next }
  /^  ```$/ && inside { if (index(block, "function hex")) printf "%s", block; inside = 0; next }
  inside { block = block $0 "\n" }' "$readme")
recipe readme "${rejoin%$'\n'}" "$whole" 'cat whole.txt'
recipe readme "LC_ALL=C awk 'length(\$0) - length(\$1) - 3 >= 4' whole.txt > whole4.txt" \
  "$(grep -v -e ': A abc$' -e ': U xyz$' <<<"$whole")" 'cat whole4.txt'

echo "== the README's What it reads"
cp "$work/program.exe" "$work/dump.bin"
gzip -c "$work/program.exe" >"$work/disk.img.gz"
recipe readme 'vo.ded <(zcat disk.img.gz) > disk.txt' "$(listing_of program)" 'cat disk.txt'
recipe readme 'cat dump.bin | vo.ded /dev/stdin' "$(listing_of program)"
# An image as a disk, where this machine lets a loop device be made; the recipe detaches it.
if [ "$(id -u)" -eq 0 ] && command -v losetup >/dev/null &&
  dev=$(losetup --find --show --read-only "$work/program.exe" 2>/dev/null); then
  losetup -d "$dev"
  { cat "$work/program.exe"; head -c $((4096 - $(stat -c %s "$work/program.exe"))) /dev/zero; } \
    >"$work/disk.img"
  before=$(losetup -a | sort)
  command -v sudo >/dev/null || sudo() { "$@"; }
  export -f sudo 2>/dev/null || true
  recipe readme \
    'dev=$(sudo losetup --find --show --read-only disk.img); sudo vo.ded "$dev" > image.txt; sudo losetup -d "$dev"' \
    "$(listing_of program)" 'cat image.txt'
  [ "$(losetup -a | sort)" = "$before" ] || fail "the loop device recipe left a device attached"
else
  echo "not run: the loop device recipe (needs root and a loop device)"
fi

echo "== the README's Recipes"
cp "$work/program.exe" "$work/lib.dll"
mkdir -p "$work/corpus/sub"
cp "$work/program.exe" "$work/corpus/a.exe"
cp "$work/old.com" "$work/corpus/sub/b.com"
recipe readme "for f in *.exe *.dll; do vo.ded \"\$f\" | grep -aH --label=\"\$f\" ''; done > all.txt" \
  "$(listing_of program | sed 's/^/lib.dll:/'; listing_of program | sed 's/^/program.exe:/')" \
  'sort all.txt'
# The listing goes outside the tree it lists, so it never lists itself.
recipe readme "find corpus -type f -exec sh -c 'for f; do vo.ded \"\$f\" | grep -aH --label=\"\$f\" \"\"; done' sh {} + > corpus.txt" \
  "$(listing_of program | sed 's|^|corpus/a.exe:|'
    printf '%s\n' '00000001: A DOS text: ' | sed 's|^|corpus/sub/b.com:|')" \
  'sort corpus.txt'
recipe readme "vo.ded program.exe | grep -a '^[0-9A-F]*: U '" "$(listing_of program-u)"
recipe readme 'vo.ded -d old.com | iconv -f cp866 -t utf-8 | less' "$dos866"

echo "== the manual page's EXAMPLES and NOTES"
xz -c "$work/program.exe" >"$work/memory.dump.xz"
cp "$work/old.com" "$work/untrusted.bin"
recipe page 'vo.ded program.exe > program.txt' "$(listing_of program)" 'cat program.txt'
recipe page 'vo.ded -r program.exe | iconv -f cp1251 -t utf-8' "$win1251"
recipe page 'vo.ded -d old.com | iconv -f cp866 -t utf-8' "$dos866"
recipe page 'vo.ded <(zcat disk.img.gz) > disk.txt' "$(listing_of program)" 'cat disk.txt'
recipe page 'xz -dc memory.dump.xz | vo.ded /dev/stdin' "$(listing_of program)"
recipe page "vo.ded program.exe | grep -a '^[0-9A-F]*: U '" "$(listing_of program-u)"
recipe page 'vo.ded -d untrusted.bin | iconv -f cp866 -t utf-8' "$dos866"
recipe page 'vo.ded -d untrusted.bin | less' "$(listing_of old-d)"

# Every grep in either document reads the listing as text.
for text in "$readme_text" "$page_text"; do
  while IFS= read -r line; do
    fail "a grep that may take the listing for binary data: $line"
  done < <(printf '%s\n' "$text" | grep -E 'vo\.ded .*\| *grep ' | grep -vE '\| *(grep -a|LC_ALL=C grep)')
done

exit "$failed"
