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
//
// Those zeros are never read where the data lies, though: a hole's page read through a mapping
// may be given memory of its own (tmpfs fills it with zeros and counts it to the file, which a
// size-limited tmpfs may not have room for), and the hole then ends a page later, so the next
// decisions before it read the page after, and so on to the end of the file. The decisions that
// read the hole are taken on a copy instead: the last bytes of data before it, then zeros.
// Every other decision reads only data, which the walk is given with its size cut at the hole.
template <class Out>
std::uint64_t WalkToHole(const ScanState& state, std::uint64_t end, std::uint64_t hole, Out& out,
                         const DataRegions& regions) {
  ScanState s = state;
  std::uint64_t pos = s.pos;
  // A decision at a position before this reads no byte at or past the hole.
  const std::uint64_t in_data = hole - std::min(hole, kDecisionReach);
  if (pos < std::min(end, in_data)) {
    s.size = hole;
    pos = WalkRange(s, std::min(end, in_data), out);
  }
  const std::uint64_t last = std::min(end, hole);
  if (pos >= last) return pos;
  // The decisions left read no further than kDecisionReach past the last of them, nor past the
  // bytes at hand: data up to the hole, its zeros, and where a hole is short, what follows it.
  std::uint8_t copy[2 * kDecisionReach];
  const std::uint64_t size = std::min(state.size, last + kDecisionReach) - pos;
  const std::uint64_t stop = pos + size;
  std::copy(state.data + pos, state.data + hole, copy);
  const std::uint64_t data = regions.NextData(state.origin + hole) - state.origin;
  std::uint64_t next_data = data;  // where the hole that `at` lies in ends
  for (std::uint64_t at = hole; at < stop;) {
    const std::uint64_t zeros = std::min(stop, std::max(at, next_data));
    std::fill(copy + (at - pos), copy + (zeros - pos), std::uint8_t{0});
    at = zeros;
    if (at >= stop) break;
    std::uint64_t to = regions.NextHole(state.origin + at) - state.origin;
    // Data and a hole at once: the file is changing under the walk, and the rest is taken as
    // data rather than stall.
    to = to <= at ? stop : std::min(stop, to);
    std::copy(state.data + at, state.data + to, copy + (at - pos));
    at = to;
    if (at < stop) next_data = regions.NextData(state.origin + at) - state.origin;
  }
  s.data = copy;
  s.size = size;
  s.origin = state.origin + pos;
  s.pos = 0;
  const std::uint64_t exit = pos + WalkRange(s, last - pos, out);
  // Where the walk stands in the hole, it may go straight to the data after it, already known.
  return exit >= hole && exit < data ? data : exit;
}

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
      stop = s.size;
    }
    s.pos = pos;
    pos = stop < s.size ? WalkToHole(s, end, stop, out, *regions)
                        : WalkRange(s, std::min(stop, end), out);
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
  // A step whose decisions read no byte of the next hole is walked as plain data: the same
  // records, without asking the regions.
  return ChunkWalk(charset_, nullptr, guard_).Walk(chunk, from, end, out);
}

bool ChunkWalk::Guarded(RecordWriter& out, const std::function<void()>& body) const {
  if (guard_.Run(body)) return true;
  out.DiscardUnfinished();
  return false;
}

bool ChunkWalk::Guarded(SpanRecordWriter& out, const std::function<void()>& body) const {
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
