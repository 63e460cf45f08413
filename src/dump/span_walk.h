// The walk over a span of the data that passes over its holes.
#ifndef ZENKAR_DUMP_SPAN_WALK_H_
#define ZENKAR_DUMP_SPAN_WALK_H_

#include <cstdint>

#include "input/data_regions.h"
#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

// Takes the decision at every position from state.pos up to `end` (at most state.size) and prints
// every run found, as WalkRange does; with `regions`, holes are passed over without reading them.
// Returns the position after the last decision: `end` or beyond, where every position passed over
// at or past `end` starts no run either. Positions are state's (relative to state.data).
std::uint64_t WalkSpan(const ScanState& state, std::uint64_t end, RecordWriter& out,
                       const DataRegions* regions);

}  // namespace zenkar

#endif  // ZENKAR_DUMP_SPAN_WALK_H_
