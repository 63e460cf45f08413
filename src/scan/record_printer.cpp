// The record printers.
#include "scan/record_printer.h"

namespace zenkar {
namespace {

// Control bytes would disturb a terminal or a log; they show as '.'. Bytes from 0x80 up are
// written raw and display in whatever code page the reader uses.
inline char Visible(std::uint8_t b) { return (b < 0x20 || b == 0x7F) ? '.' : static_cast<char>(b); }

}  // namespace

void WriteRecordPrefix(RecordWriter& out, std::uint64_t offset, char kind_letter) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[offset & 0xF];
    offset >>= 4;
  } while (offset != 0);
  for (int i = n; i < 8; ++i) out.Put('0');
  while (n > 0) out.Put(digits[--n]);
  const char tail[] = {':', ' ', kind_letter, ' '};
  out.Append(tail, sizeof tail);
}

void PrintAnsi(const ScanState& state, std::uint64_t length, RecordWriter& out) {
  WriteRecordPrefix(out, state.pos, 'A');
  const std::uint8_t* p = state.data + state.pos;
  for (std::uint64_t i = 0; i < length; ++i) out.Put(Visible(p[i]));
  out.Put('\n');
  out.EndRecord();
}

void PrintUnicode(const ScanState& state, std::uint64_t length, RecordWriter& out) {
  WriteRecordPrefix(out, state.pos, 'U');
  for (std::uint64_t i = 0; i < length; i += 2) {
    const std::uint64_t at = state.pos + i;
    std::uint8_t low = state.data[at];
    // A run may end on a unit whose low byte is the last byte of the data; its missing high
    // byte counts as 0 and is never read.
    const std::uint8_t high = at + 1 < state.size ? state.data[at + 1] : 0;
    if (high == 0x04) low = CyrillicToWin1251(low);
    out.Put(Visible(low));
  }
  out.Put('\n');
  out.EndRecord();
}

}  // namespace zenkar
