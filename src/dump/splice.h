// Splicing a chunk's own listing into the one-thread walk's.
#ifndef ZENKAR_DUMP_SPLICE_H_
#define ZENKAR_DUMP_SPLICE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "dump/listing_memory.h"
#include "dump/span_walk.h"
#include "input/chunks.h"
#include "scan/record_writer.h"

namespace zenkar {

// The records of a chunk's own walk whose spans are kept: the splice meets that walk within a
// record or two, or gives up after kTriesToMeet runs, each of which passes a record or two of it.
constexpr std::size_t kSpansKept = 256;

// The listing of a chunk walked on its own from its first position.
struct ChunkListing {
  ListingText text;
  // The first records of `text`, in order, as the walk ended them: each one's run and its line's
  // length; `span_count` of them. More records followed where their lines do not add up to the
  // whole text.
  RecordSpan spans[kSpansKept];
  std::size_t span_count = 0;
  std::uint64_t exit = 0;  // the input offset after its last decision
  bool faulted = false;    // the walk met a fault: `text` holds the records made before it
};

// Writes to `out` the records that the one-thread walk, entering the chunk at `entry` (where it
// stands after the chunks before), prints for the chunk's positions, and returns where it stands
// after them. `listing` is the chunk's own walk; the one-thread walk's records are taken from it
// where the two agree and walked again (by `walk`, unguarded) where they do not. `faulted` tells
// that the chunk's own walk met a fault before it could settle the chunk: what is written is then
// true but may stop short.
struct SpliceEnd {
  std::uint64_t exit = 0;
  bool faulted = false;
  bool never_met = false;  // the two walks did not meet after many runs: the chunk was walked again
};
SpliceEnd Splice(const ChunkWalk& walk, const Chunk& chunk, const ChunkListing& listing,
                 std::uint64_t entry, RecordWriter& out);

}  // namespace zenkar

#endif  // ZENKAR_DUMP_SPLICE_H_
