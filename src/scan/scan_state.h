// The scan state shared by the dump loop, the run scans and the record printers; the character
// classes that decide which bytes count as text in each charset mode come with it.
#ifndef ZENKAR_SCAN_SCAN_STATE_H_
#define ZENKAR_SCAN_SCAN_STATE_H_

#include <cstdint>

#include "scan/char_classes.h"

namespace zenkar {

enum class RunKind { None = 0, Unicode = 1, Ansi = 2 };

// Offsets and lengths are 64-bit: files past 4 GiB are walked whole. `data` may hold a stretch of
// the input rather than all of it (a window of a stream); `origin` is the input offset of data[0],
// which the record lines add to `pos`.
struct ScanState {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  std::uint64_t origin = 0;
  Charset charset = Charset::None;
  RunKind kind = RunKind::None;
  std::uint64_t length = 0;
};

// The longest runs one decision may report; longer text continues on the next line.
constexpr std::uint64_t kMaxAnsiRun = 1024;     // bytes
constexpr std::uint64_t kMaxUnicodeRun = 1025;  // units

// How far one decision looks: the decision at a position reads no byte at or past position +
// kDecisionReach. The longest look is a UTF-16 run of kMaxUnicodeRun units, whose printer reads
// the high byte of its last unit; the 8-bit scan stops within kMaxAnsiRun bytes, and the block
// test of the fast walks reads a few bytes past a block whose positions all lie before `end`.
// So a stretch of data that holds kDecisionReach bytes beyond the last position to decide gives
// every decision the very bytes, and so the very result, that the whole input would.
constexpr std::uint64_t kDecisionReach = 2 * kMaxUnicodeRun;

// Each returns the length in bytes of the run at state.pos, or 0 when none starts there.
std::uint64_t ScanAnsi(const ScanState& state);
std::uint64_t ScanUnicode(const ScanState& state);

// The Windows-1251 byte for the low byte of a unit whose high byte is 0x04 (U+04xx).
std::uint8_t CyrillicToWin1251(std::uint8_t low);

}  // namespace zenkar

#endif  // ZENKAR_SCAN_SCAN_STATE_H_
