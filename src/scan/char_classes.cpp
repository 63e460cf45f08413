// The four character classes, built at compile time from their member ranges.
#include "scan/scan_state.h"

namespace zenkar {
namespace {

struct Range {
  int first;
  int last;
};

// The Windows-1251 punctuation that may appear in text: dashes, trade mark, section, copyright,
// angle quotes, soft hyphen and numero.
constexpr Range kWin1251Signs[] = {{0x96, 0x97}, {0x99, 0x99}, {0xA7, 0xA7}, {0xA9, 0xA9},
                                   {0xAB, 0xAB}, {0xAD, 0xAD}, {0xB9, 0xB9}, {0xBB, 0xBB}};

constexpr void Add(CharClass& table, Range r) {
  for (int b = r.first; b <= r.last; ++b) table[b] = static_cast<std::uint8_t>(b);
}

constexpr void AddSigns(CharClass& table) {
  for (Range r : kWin1251Signs) Add(table, r);
}

constexpr CharClass MakeAscii() {
  CharClass t{};
  Add(t, {0x20, 0x7E});
  return t;
}

constexpr CharClass MakeDos866() {
  CharClass t{};
  Add(t, {0x20, 0x7E});
  Add(t, {0x80, 0xAF});  // the capitals and the first small letters
  Add(t, {0xE0, 0xFF});  // the other small letters, Yo and the signs of the page
  return t;
}

constexpr CharClass MakeUnicode() {
  CharClass t{};
  Add(t, {0x20, 0x7E});
  AddSigns(t);
  return t;
}

constexpr CharClass MakeWin1251() {
  CharClass t{};
  Add(t, {0x10, 0x7E});  // 0x10..0x1F: the low bytes of the UTF-16 capitals U+0410..U+041F
  AddSigns(t);
  Add(t, {0xC0, 0xFF});
  return t;
}

}  // namespace

const CharClass ClassAscii = MakeAscii();
const CharClass ClassDos866 = MakeDos866();
const CharClass ClassUnicode = MakeUnicode();
const CharClass ClassWin1251 = MakeWin1251();

const CharClass& AnsiClassFor(Charset charset) {
  switch (charset) {
    case Charset::Win1251:
      return ClassWin1251;
    case Charset::Dos866:
      return ClassDos866;
    case Charset::None:
      break;
  }
  return ClassAscii;
}

const CharClass& UnicodeLowClassFor(Charset charset) {
  return charset == Charset::Win1251 ? ClassWin1251 : ClassUnicode;
}

}  // namespace zenkar
