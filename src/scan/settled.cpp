// Which decisions the bytes at hand settle.
//
// Why the rule is exact. The decision at p is the start test on its byte, then ScanUnicode and,
// if that finds no run, ScanAnsi, then the printer of the run found. Each scan reads forward from
// p and stops for one of three reasons: a byte outside its class (for UTF-16, a low byte outside
// the class or a high byte other than 0), its length cap, or the end of the data. Only the last
// depends on what comes after the data: a scan that stopped on a byte it read, or at its cap,
// stops there whatever follows, so its count, and the decision, are final. So a decision is
// unsettled exactly when its byte passes the start test and one of its scans runs into the end:
//   - the 8-bit scan, when every byte from p to the end is in the 8-bit class and fewer than
//     kMaxAnsiRun of them are left (with kMaxAnsiRun left, the cap stops it first);
//   - the UTF-16 scan, when every low byte from p on is in the low-byte class and every high
//     byte there is 0, up to the end, and the cap does not stop it first: while at most
//     2 * kMaxUnicodeRun - 2 bytes are left. With one more, the cap is met on the last byte, the
//     low byte of unit kMaxUnicodeRun, whose high byte the scan does not test but the printer
//     reads, to print a Cyrillic letter (high byte 0x04) in Windows-1251: that decision waits for
//     the missing byte if it could change the letter printed.
// Both are tested, although the 8-bit scan counts only when the UTF-16 one finds no run: where
// UTF-16 finds a run, the byte after p is 0, which stops the 8-bit scan too, so testing both
// calls no settled decision unsettled. Every decision further back than 2 * kMaxUnicodeRun bytes
// from the end is therefore settled, and only those bytes are looked at, once each, back to
// front.
//
// Not "every position more than kDecisionReach bytes from the end": that is exact too, but text
// ended by a 0 or a newline would wait for 2 KiB more bytes before it is listed.
#include "scan/settled.h"

#include <algorithm>

namespace zenkar {

std::uint64_t FirstUnsettled(const std::uint8_t* data, std::uint64_t size, std::uint64_t from,
                             Charset charset) {
  const CharClass& ansi = AnsiClassFor(charset);
  const CharClass& low = UnicodeLowClassFor(charset);
  constexpr std::uint64_t kWindow = 2 * kMaxUnicodeRun;
  const std::uint64_t first = std::max(from, size > kWindow ? size - kWindow : 0);
  std::uint64_t unsettled = size;
  bool ansi_to_end = true;  // every byte from p to the end is in the 8-bit class
  // Whether the UTF-16 scan from p + 1 and from p + 2 runs into the end, units and high bytes
  // permitting (the cap aside).
  bool utf16_after1 = false, utf16_after2 = false;
  for (std::uint64_t p = size; p-- > first;) {
    const std::uint8_t b = data[p];
    ansi_to_end = ansi_to_end && ansi[b] != 0;
    const bool utf16_to_end =
        low[b] != 0 && (p + 1 >= size || (data[p + 1] == 0 && (p + 2 >= size || utf16_after2)));
    const std::uint64_t left = size - p;
    const bool utf16_waits =
        utf16_to_end &&
        (left < 2 * kMaxUnicodeRun - 1 ||
         (left == 2 * kMaxUnicodeRun - 1 && CyrillicToWin1251(data[size - 1]) != data[size - 1]));
    if (PassesStartTest(b) && ((ansi_to_end && left < kMaxAnsiRun) || utf16_waits)) {
      unsettled = p;
    }
    utf16_after2 = utf16_after1;
    utf16_after1 = utf16_to_end;
  }
  return unsettled;
}

}  // namespace zenkar
