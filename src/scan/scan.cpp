// The run scans: how long the 8-bit or UTF-16 run at the current position is.
#include "scan/scan_state.h"

namespace zenkar {

std::uint64_t ScanAnsi(const ScanState& state) {
  const CharClass& cls = AnsiClassFor(state.charset);
  const std::uint64_t avail = state.size - state.pos;
  const std::uint8_t* p = state.data + state.pos;
  std::uint64_t count = 0;
  while (count < avail && count < kMaxAnsiRun && cls[p[count]] != 0) ++count;
  return count >= 3 ? count : 0;
}

// One pass where the original walks twice (first the zero high bytes, then the low bytes up to
// and including the unit whose high byte ended the first walk). Unit k joins the run exactly
// when units 0..k-1 joined with in-range zero high bytes, k is at most 1024 (so at most 1025
// units), and its own low byte is in range and in the class. Its high byte then decides only
// whether unit k+1 may follow, so a non-zero or missing high byte still lets unit k in as the
// last one: that is the one-unit overhang which admits a Cyrillic letter (or the first two
// bytes of whatever follows) at the end of a run. Stopping at the first failing low byte gives
// the same count as the two walks, without probing high bytes that could never count.
std::uint64_t ScanUnicode(const ScanState& state) {
  const CharClass& cls = UnicodeLowClassFor(state.charset);
  const std::uint64_t avail = state.size - state.pos;
  const std::uint8_t* p = state.data + state.pos;
  std::uint64_t count = 0;  // bytes, always even
  while (count < avail && cls[p[count]] != 0) {
    count += 2;
    if (count / 2 == kMaxUnicodeRun) break;
    const std::uint64_t high = count - 1;
    if (high >= avail || p[high] != 0) break;
  }
  return count >= 6 ? count : 0;
}

std::uint8_t CyrillicToWin1251(std::uint8_t low) {
  if (low >= 0x10 && low <= 0x4F) return static_cast<std::uint8_t>(low + 0xB0);
  if (low == 0x01) return 0xA8;  // U+0401
  if (low == 0x51) return 0xB8;  // U+0451
  return low;
}

}  // namespace zenkar
