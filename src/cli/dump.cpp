// The dump loop.
#include "cli/dump.h"

#include "scan/range_walk.h"

namespace zenkar {

void RunDump(ScanState& state, RecordWriter& out) {
  state.kind = RunKind::None;
  state.length = 0;
  if (state.pos < state.size) state.pos = WalkRange(state, state.size, out);
}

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
void RunDump(ScanState& state, RecordWriter& out, const DataRegions& regions) {
  state.kind = RunKind::None;
  state.length = 0;
  std::uint64_t pos = state.pos;
  while (pos < state.size) {
    std::uint64_t end = regions.NextHole(pos);
    if (end <= pos) {
      // pos lies in a hole.
      const std::uint64_t next = regions.NextData(pos);
      if (next > pos) {
        pos = next;
        continue;
      }
      // The system contradicts itself (the file is changing under the walk): take the rest as
      // data rather than stall.
      end = state.size;
    }
    if (end > state.size) end = state.size;
    state.pos = pos;
    pos = WalkRange(state, end, out);
  }
  state.pos = pos;
}

}  // namespace zenkar
