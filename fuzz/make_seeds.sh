#!/usr/bin/env bash
# make_seeds.sh DIR: writes the fuzz target's seed corpus into DIR, one file per seed. Each seed is
# one selector byte and then the data: the selector modulo 3 is the charset (0 none, 1 -r, 2 -d),
# divided by 3 it picks which stretches of zeros count as holes (0 to 3); every shape below is
# written with each of the twelve selectors. The seeds are generated here so that no binary file
# is kept in the tree.
set -euo pipefail
dir=${1:?usage: make_seeds.sh DIR}
mkdir -p "$dir"

# Bytes are built as printf escapes ("\x41\x00"), since a shell variable cannot hold a zero byte.
hex() {  # hex "41 00 42" -> \x41\x00\x42
  local b out=
  for b in $1; do out+="\\x$b"; done
  printf '%s' "$out"
}
rep() {  # rep N ESCAPES -> ESCAPES repeated N times
  local i out=
  for ((i = 0; i < $1; i++)); do out+=$2; done
  printf '%s' "$out"
}
ascii() { printf '%s' "$1" | od -An -v -tx1 | tr -s ' \n' ' ' | { read -r h; hex "$h"; }; }

declare -A seeds
# UTF-16 runs at even and odd offsets, ended by a zero unit, by a Cyrillic unit, by the data.
seeds[utf16_even]="$(hex "48 00 65 00 6C 00 6C 00 6F 00 00 00")"
seeds[utf16_odd]="$(hex "01 48 00 65 00 6C 00 6C 00 6F 00 00 00")"
seeds[utf16_cyrillic_end]="$(hex "00 41 00 42 00 43 00 1F 04 00 00")"
seeds[utf16_at_end]="$(hex "00 00 41 00 42 00 43 00")"
seeds[utf16_then_ascii]="$(hex "54 00 65 00 78 00 74 00")$(ascii "plain text")"
seeds[utf16_worst]="$(rep 300 "$(hex "41 00 01 00")")"
# Runs at and around the 1024-byte and 1025-unit limits.
seeds[ascii_1023]="$(rep 1023 'a')$(hex 00)"
seeds[ascii_1024]="$(rep 1024 'b')$(hex 00)"
seeds[ascii_1025]="$(rep 1025 'c')$(hex 00)"
seeds[ascii_2049]="$(rep 2049 'd')"
seeds[utf16_1024]="$(rep 1024 "$(hex "41 00")")$(hex "00 00")"
seeds[utf16_1025]="$(rep 1025 "$(hex "42 00")")$(hex "00 00")"
seeds[utf16_1026]="$(rep 1026 "$(hex "43 00")")$(hex "00 00")"
seeds[utf16_1025_cyrillic]="$(rep 1024 "$(hex "44 00")")$(rep 3 "$(hex "30 04")")"
seeds[utf16_2051_odd]="$(hex 01)$(rep 2051 "$(hex "45 00")")$(hex 46)"
# Cyrillic ("Privet, mir") in Windows-1251, in DOS 866 and in UTF-16, side by side.
seeds[cyrillic_1251]="$(hex "00 CF F0 E8 E2 E5 F2 2C 20 EC E8 F0 00 A8 B8 C0 FF 00")"
seeds[cyrillic_866]="$(hex "00 8F E0 A8 A2 A5 E2 2C 20 AC A8 E0 00 F0 F1 80 EF 00")"
seeds[cyrillic_utf16]="$(hex "1F 04 40 04 38 04 32 04 35 04 42 04 2C 00 20 00 3C 04 38 04 40 04 01 04 51 04 00 00")"
seeds[cyrillic_all]="${seeds[cyrillic_1251]}${seeds[cyrillic_866]}${seeds[cyrillic_utf16]}"
# Odd-length tails: a lone byte after a UTF-16 run, short runs at the very end.
seeds[tail_lone_byte]="$(hex "00 41 00 42 00 43")"
seeds[tail_lone_cyrillic]="$(hex "41 00 42 00 43 00 30")"
seeds[tail_two]="$(ascii "xyz")$(hex "00 61 62")"
seeds[tail_three]="$(hex "00 00 00")$(ascii "end")"
# Text in islands between stretches of zeros, as in a sparse image; runs that end where zeros begin.
seeds[zero_islands]="$(rep 300 "$(hex 00)")$(ascii "island")$(rep 5 "$(hex 00)")$(hex "41 00 42 00 43")$(rep 40 "$(hex 00)")$(hex "30 04 31 04 32 04")"
seeds[controls]="$(hex "41 09 42 0A 43 7F 44 1F 45 00 07 00 41 00 7F 00 42 00")"

for name in "${!seeds[@]}"; do
  for selector in 00 01 02 03 04 05 06 07 08 09 0A 0B; do
    printf '%b' "$(hex "$selector")${seeds[$name]}" >"$dir/${name}_$selector"
  done
done
