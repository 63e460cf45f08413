// The plain scanner. Deliberately slow and literal; shares nothing with the tool but the class
// tables, so that a fault in the fast path cannot hide in both.
#include "reference_scan.h"

#include <cstdio>

namespace zenkar::reference {
namespace {

struct State {
  const std::uint8_t* data;
  std::uint64_t size;
  std::uint64_t pos;
  Charset charset;
  std::uint64_t origin = 0;  // the input offset of data[0]
};

const CharClass& AnsiClass(Charset c) {
  if (c == Charset::Win1251) return ClassWin1251;
  if (c == Charset::Dos866) return ClassDos866;
  return ClassAscii;
}

std::uint64_t ScanAnsi(const State& s) {
  const CharClass& cls = AnsiClass(s.charset);
  std::uint64_t count = 0;
  for (;;) {
    if (!(s.pos + count < s.size)) break;
    if (cls[s.data[s.pos + count]] == 0) break;
    count += 1;
    if (count == 1024) break;
  }
  return count >= 3 ? count : 0;
}

std::uint64_t ScanUnicode(const State& s) {
  const CharClass& cls = s.charset == Charset::Win1251 ? ClassWin1251 : ClassUnicode;
  // Pass 1: the extent, over high bytes only.
  std::uint64_t probe = 1;
  for (;;) {
    if (!(s.pos + probe < s.size)) break;
    if (s.data[s.pos + probe] != 0) break;
    probe += 2;
    if (probe >= 2048) break;
  }
  // Pass 2: the low bytes, up to and including the unit whose high byte ended pass 1.
  std::uint64_t count = 0;
  for (;;) {
    if (!(count < probe)) break;
    if (!(s.pos + count < s.size)) break;
    if (cls[s.data[s.pos + count]] == 0) break;
    count += 2;
  }
  return count >= 6 ? count : 0;
}

void Prefix(std::string& out, std::uint64_t pos, char kind) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08llX: %c ", static_cast<unsigned long long>(pos), kind);
  out += buf;
}

char Shown(std::uint8_t b) { return (b < 0x20 || b == 0x7F) ? '.' : static_cast<char>(b); }

void PrintAnsi(const State& s, std::uint64_t length, std::string& out) {
  Prefix(out, s.origin + s.pos, 'A');
  for (std::uint64_t i = 0; i < length; ++i) out += Shown(s.data[s.pos + i]);
  out += '\n';
}

void PrintUnicode(const State& s, std::uint64_t length, std::string& out) {
  Prefix(out, s.origin + s.pos, 'U');
  for (std::uint64_t i = 0; i < length; i += 2) {
    std::uint8_t low = s.data[s.pos + i];
    // The high byte of a unit whose low byte is the last byte of the data counts as 0.
    const std::uint8_t high = s.pos + i + 1 < s.size ? s.data[s.pos + i + 1] : 0;
    if (high == 0x04) {
      if (low >= 0x10 && low <= 0x2F) {
        low = static_cast<std::uint8_t>(low + 0xB0);
      } else if (low >= 0x30 && low <= 0x4F) {
        low = static_cast<std::uint8_t>(low + 0xB0);
      } else if (low == 0x01) {
        low = 0xA8;
      } else if (low == 0x51) {
        low = 0xB8;
      }
    }
    out += Shown(low);
  }
  out += '\n';
}

// Prints the run at s.pos, if one starts there, and returns its length (0 if none).
std::uint64_t Decide(const State& s, std::string& out) {
  std::uint64_t length = 0;
  if (ClassWin1251[s.data[s.pos]] != 0) {
    if ((length = ScanUnicode(s)) != 0) {
      PrintUnicode(s, length, out);
    } else if ((length = ScanAnsi(s)) != 0) {
      PrintAnsi(s, length, out);
    }
  }
  return length;
}

}  // namespace

std::string Dump(const std::uint8_t* data, std::uint64_t size, Charset charset,
                 std::uint64_t origin) {
  std::string out;
  State s{data, size, 0, charset, origin};
  while (s.pos < size) {
    const std::uint64_t length = Decide(s, out);
    s.pos += length != 0 ? length : 1;
  }
  return out;
}

std::string DecisionAt(const std::uint8_t* data, std::uint64_t size, std::uint64_t pos,
                       Charset charset) {
  std::string out;
  Decide(State{data, size, pos, charset}, out);
  return out;
}

}  // namespace zenkar::reference
