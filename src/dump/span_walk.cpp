// The walk over a span, holes passed over.
#include "dump/span_walk.h"

#include "scan/range_walk.h"

namespace zenkar {

// Passing over a hole prints what the walk through it would print: nothing. Every byte of a hole
// is 0, and 0 fails the start test, so at each position inside a hole the decision fails and
// the walk steps one byte on, until it leaves the hole at its end. The jump is taken only from a
// position inside a hole, and lands at the next offset that may hold data.
//
// The decisions taken before a hole are taken in full and read the hole's first bytes as they
// are (zeros): an 8-bit run ends on the hole's first byte, since 0 is in no class; a UTF-16 run
// may take the hole's first byte as the high byte of its last unit (its low byte being the last
// byte of the data) and then ends on the next low byte, which is 0. So no run reaches more than
// one byte into a hole, and the walk then stands inside it, where the jump takes over.
std::uint64_t WalkSpan(const ScanState& state, std::uint64_t end, RecordWriter& out,
                       const DataRegions* regions) {
  if (regions == nullptr) return state.pos < end ? WalkRange(state, end, out) : state.pos;
  ScanState s = state;
  std::uint64_t pos = s.pos;
  while (pos < end) {
    std::uint64_t stop = regions->NextHole(s.origin + pos) - s.origin;
    if (stop <= pos) {
      // pos lies in a hole.
      const std::uint64_t next = regions->NextData(s.origin + pos) - s.origin;
      if (next > pos) {
        pos = next;
        continue;
      }
      // The system contradicts itself (the file is changing under the walk): take the rest as
      // data rather than stall.
      stop = end;
    }
    if (stop > end) stop = end;
    s.pos = pos;
    pos = WalkRange(s, stop, out);
  }
  return pos;
}

}  // namespace zenkar
