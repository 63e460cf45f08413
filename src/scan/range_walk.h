// The walk over a stretch of the data: one decision at every position, as the dump loop takes it,
// with the positions where no run can start passed over a block at a time.
#ifndef ZENKAR_SCAN_RANGE_WALK_H_
#define ZENKAR_SCAN_RANGE_WALK_H_

#include <cstdint>

#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

// The ways to walk: byte by byte everywhere, or with SSE2, AVX2 or AVX-512BW blocks (x86) or
// NEON blocks (ARM). All print the same.
enum class WalkKind { Plain, Sse2, Avx2, Neon, Avx512 };

// Every kind, for the tests, the fuzzer and the benchmark that compare them all.
constexpr WalkKind kWalkKinds[] = {WalkKind::Plain, WalkKind::Sse2, WalkKind::Avx2,
                                   WalkKind::Avx512, WalkKind::Neon};

// "plain", "SSE2", "AVX2", "AVX-512", "NEON": how reports name a walk.
const char* WalkKindName(WalkKind kind);

// Whether this build and this processor can walk that way.
bool CanWalk(WalkKind kind);

// The fastest kind that CanWalk allows, chosen once.
WalkKind BestWalk();

// Takes the decision at every position from state.pos up to `end` (at most state.size) and prints
// every run found; a run may reach past `end`. Returns the position after the last decision:
// `end` or beyond, where every position passed over at or past `end` starts no run either.
std::uint64_t WalkRange(const ScanState& state, std::uint64_t end, RecordWriter& out);
std::uint64_t WalkRange(WalkKind kind, const ScanState& state, std::uint64_t end,
                        RecordWriter& out);
// The same walks, instantiated apart for a writer that keeps each record's span, so that the
// walks into any other writer do not pay for it.
std::uint64_t WalkRange(const ScanState& state, std::uint64_t end, SpanRecordWriter& out);
std::uint64_t WalkRange(WalkKind kind, const ScanState& state, std::uint64_t end,
                        SpanRecordWriter& out);

}  // namespace zenkar

#endif  // ZENKAR_SCAN_RANGE_WALK_H_
