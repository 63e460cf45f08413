// The walk over a span of the data that passes over its holes, and the walk of a chunk built on
// it: the one function every walk of a chunk runs, on whichever thread, under the fault guard.
#ifndef ZENKAR_DUMP_SPAN_WALK_H_
#define ZENKAR_DUMP_SPAN_WALK_H_

#include <cstdint>
#include <functional>

#include "input/chunks.h"
#include "input/data_regions.h"
#include "input/fault_guard.h"
#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

// Takes the decision at every position from state.pos up to `end` (at most state.size) and prints
// every run found, as WalkRange does; with `regions`, holes are passed over without reading them.
// Returns the position after the last decision: `end` or beyond, where every position passed over
// at or past `end` starts no run either. Positions are state's (relative to state.data).
std::uint64_t WalkSpan(const ScanState& state, std::uint64_t end, RecordWriter& out,
                       const DataRegions* regions);
// The same, keeping each record's span (for a chunk's own walk on the pool).
std::uint64_t WalkSpan(const ScanState& state, std::uint64_t end, SpanRecordWriter& out,
                       const DataRegions* regions);

// What the decisions in `charset` need of the bytes of a chunk, for the input that reads them.
DecisionRule DecisionRuleFor(Charset charset);

// The walk of chunks in one charset, passing over the holes of `regions` (null: none), under
// `guard`.
class ChunkWalk {
 public:
  ChunkWalk(Charset charset, const DataRegions* regions, const FaultGuard& guard)
      : charset_(charset), regions_(regions), guard_(guard) {}

  // Takes the decisions at the chunk's positions [from, end) (input offsets; end at most
  // chunk.end) and prints every run found. Returns the input offset after the last decision, as
  // WalkSpan does. Unguarded: for a body given to Guarded.
  std::uint64_t Walk(const Chunk& chunk, std::uint64_t from, std::uint64_t end,
                     RecordWriter& out) const;
  // The same, keeping each record's span: a chunk's own walk, for the splice.
  std::uint64_t Walk(const Chunk& chunk, std::uint64_t from, std::uint64_t end,
                     SpanRecordWriter& out) const;
  // The same where no hole begins before `end` + kDecisionReach, so that no decision reads one:
  // the regions are not asked.
  std::uint64_t WalkData(const Chunk& chunk, std::uint64_t from, std::uint64_t end,
                         RecordWriter& out) const;
  const DataRegions* regions() const { return regions_; }

  // Runs `body`, which writes records to `out`, under the guard. False if a read of the guarded
  // bytes faulted: the record `body` was writing is then dropped rather than left half a line.
  bool Guarded(RecordWriter& out, const std::function<void()>& body) const;
  bool Guarded(SpanRecordWriter& out, const std::function<void()>& body) const;

  // The one-thread walk, standing at `at` (where the chunks before left it), goes on through the
  // chunk's positions, under the guard, and `at` moves on. False if it faulted.
  bool WalkOn(const Chunk& chunk, std::uint64_t& at, RecordWriter& out) const;

 private:
  template <class Out>
  std::uint64_t WalkAs(const Chunk& chunk, std::uint64_t from, std::uint64_t end, Out& out) const;

  Charset charset_;
  const DataRegions* regions_;
  const FaultGuard& guard_;
};

}  // namespace zenkar

#endif  // ZENKAR_DUMP_SPAN_WALK_H_
