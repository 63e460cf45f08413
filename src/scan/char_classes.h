// The charset modes and the character classes that decide which bytes count as text in each,
// built at compile time from their member ranges. They are constexpr so that every table widened
// or narrowed for speed (the block walk's byte ranges) is checked against them as it compiles.
#ifndef ZENKAR_SCAN_CHAR_CLASSES_H_
#define ZENKAR_SCAN_CHAR_CLASSES_H_

#include <array>
#include <cstdint>

namespace zenkar {

enum class Charset { None = 0, Win1251 = 1, Dos866 = 2 };

// A class has 256 entries; a member byte's entry holds the byte itself, every other entry is 0.
using CharClass = std::array<std::uint8_t, 256>;

namespace char_classes {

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

}  // namespace char_classes

inline constexpr CharClass ClassAscii = char_classes::MakeAscii();
inline constexpr CharClass ClassDos866 = char_classes::MakeDos866();
inline constexpr CharClass ClassUnicode = char_classes::MakeUnicode();
inline constexpr CharClass ClassWin1251 = char_classes::MakeWin1251();

// The class of an 8-bit run's bytes in each mode.
constexpr const CharClass& AnsiClassFor(Charset charset) {
  return charset == Charset::Win1251  ? ClassWin1251
         : charset == Charset::Dos866 ? ClassDos866
                                      : ClassAscii;
}

// The class of the low byte of each unit of a UTF-16 run in each mode.
constexpr const CharClass& UnicodeLowClassFor(Charset charset) {
  return charset == Charset::Win1251 ? ClassWin1251 : ClassUnicode;
}

// Every charset mode uses the Windows-1251 class to decide where a run may start.
constexpr bool PassesStartTest(std::uint8_t byte) { return ClassWin1251[byte] != 0; }

}  // namespace zenkar

#endif  // ZENKAR_SCAN_CHAR_CLASSES_H_
