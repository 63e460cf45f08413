// The walk over a span, holes passed over; the walk of a chunk.
#include "dump/span_walk.h"

#include <algorithm>

#include "scan/range_walk.h"
#include "scan/settled.h"

namespace zenkar {
namespace {

// Passing over a hole prints what the walk through it would print: nothing. Every byte of a hole
// is 0, and 0 fails the start test, so at each position inside a hole the decision fails and
// the walk steps one byte on, until it leaves the hole at its end. The jump is taken only from a
// position inside a hole, and lands at the next offset that may hold data.
//
// The decisions taken before a hole are taken in full and read the hole's first bytes as they
// are (zeros): an 8-bit run ends on the hole's first byte, since 0 is in no class; a UTF-16 run
// may take the hole's first byte as the high byte of its last unit (its low byte being the last
// byte of the data) and then ends on the next low byte, which is 0. So no run reaches more than
// one byte into a hole, and the walk then stands inside it, where the jump takes over. The walk
// is one template for the writer that keeps each record's span and for every other writer.
template <class Out>
std::uint64_t WalkSpanAs(const ScanState& state, std::uint64_t end, Out& out,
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

}  // namespace

std::uint64_t WalkSpan(const ScanState& state, std::uint64_t end, RecordWriter& out,
                       const DataRegions* regions) {
  return WalkSpanAs(state, end, out, regions);
}

std::uint64_t WalkSpan(const ScanState& state, std::uint64_t end, SpanRecordWriter& out,
                       const DataRegions* regions) {
  return WalkSpanAs(state, end, out, regions);
}

DecisionRule DecisionRuleFor(Charset charset) {
  DecisionRule rule;
  rule.reach = kDecisionReach;
  rule.first_unsettled = [charset](const std::uint8_t* data, std::uint64_t size) {
    return FirstUnsettled(data, size, 0, charset);
  };
  return rule;
}

template <class Out>
std::uint64_t ChunkWalk::WalkAs(const Chunk& chunk, std::uint64_t from, std::uint64_t end,
                                Out& out) const {
  if (from >= end) return from;
  ScanState state;
  state.data = chunk.data;
  state.size = chunk.size;
  state.origin = chunk.origin;
  state.pos = from - chunk.origin;
  state.charset = charset_;
  return chunk.origin + WalkSpan(state, end - chunk.origin, out, regions_);
}

std::uint64_t ChunkWalk::Walk(const Chunk& chunk, std::uint64_t from, std::uint64_t end,
                              RecordWriter& out) const {
  return WalkAs(chunk, from, end, out);
}

std::uint64_t ChunkWalk::Walk(const Chunk& chunk, std::uint64_t from, std::uint64_t end,
                              SpanRecordWriter& out) const {
  return WalkAs(chunk, from, end, out);
}

std::uint64_t ChunkWalk::WalkData(const Chunk& chunk, std::uint64_t from, std::uint64_t end,
                                  RecordWriter& out) const {
  // A step that ends before the next hole holds none, and is walked as plain data: the same
  // records, without asking the regions.
  return ChunkWalk(charset_, nullptr, guard_).Walk(chunk, from, end, out);
}

bool ChunkWalk::Guarded(RecordWriter& out, const std::function<void()>& body) const {
  if (guard_.Run(body)) return true;
  out.DiscardUnfinished();
  return false;
}

bool ChunkWalk::WalkOn(const Chunk& chunk, std::uint64_t& at, RecordWriter& out) const {
  std::uint64_t exit = 0;
  if (!Guarded(out, [&] { exit = Walk(chunk, std::max(at, chunk.begin), chunk.end, out); })) {
    return false;
  }
  at = exit;
  return true;
}

}  // namespace zenkar
