// The splice that makes a split walk print exactly what one walk prints.
//
// Why a split is exact. The walk takes a decision at a position and then moves on by the length
// of the run found there, or by 1; passing over positions (a block of non-candidates, a hole) is
// the same as deciding at each of them and stepping on by 1. That decision reads only the bytes
// from its position on, fewer than kDecisionReach of them, and every chunk holds those bytes
// (or the input's true end). So two walks that ever stand at the same position take the same
// decisions from there on, whichever position each started from.
//
// Each chunk is walked on its own from its first position. The one-thread walk enters the chunk
// at `entry`: the chunk's first position, or later when a run of the chunk before reaches over.
// The chunk's own walk stood at every position of the chunk except those strictly inside the
// runs it found. If it stood at `entry`, every record it made from there on is exactly the
// one-thread walk's. If not, `entry` lies inside one of its runs: the one-thread walk is taken on
// from `entry`, printing its own records, up to the end of that run; where it then stands is
// again tested the same way. The walk that is behind is always the one advanced, so they meet at
// the first position where both stand, usually within one run. Where they never meet (one long
// stretch of text whose runs stay out of step), the one-thread walk simply walks the whole chunk:
// still exact, just not faster. After many runs without meeting it does so in one go, without
// looking for a meeting any more: that is the one-thread walk too.
#include "dump/splice.h"

#include <cstring>

namespace zenkar {

namespace {

// Runs of the one-thread walk, each a new try to meet the chunk's own walk, before it walks the
// rest of the chunk at once.
constexpr int kTriesToMeet = 64;

}  // namespace

RecordSpan ReadRecordSpan(const ListingText& listing, std::size_t at) {
  RecordSpan span;
  std::size_t i = at;
  for (; listing[i] != ':'; ++i) {
    const char c = listing[i];
    span.start = span.start << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  const char kind = listing[i + 2];
  const std::size_t text = i + 4;
  const auto* end_of_line =
      static_cast<const char*>(std::memchr(listing.data() + text, '\n', listing.size() - text));
  const auto newline = static_cast<std::size_t>(end_of_line - listing.data());
  const std::uint64_t characters = newline - text;
  span.end = span.start + (kind == 'U' ? 2 * characters : characters);
  span.next = newline + 1;
  return span;
}

SpliceEnd Splice(const ChunkWalk& walk, const Chunk& chunk, const ChunkListing& listing,
                 std::uint64_t entry, RecordWriter& out) {
  std::uint64_t at_pos = entry;  // where the one-thread walk stands
  std::size_t at_text = 0;       // the chunk's first record that starts at or after at_pos
  // Where the next hole begins, asked once rather than at every step: a step that ends before it
  // holds no hole and is walked as plain data (WalkData), which gives the same records.
  std::uint64_t hole_from = 0;
  for (int tries = 0; at_pos < chunk.end; ++tries) {
    // Pass the chunk's records that start before the one-thread walk's position; find whether
    // one of them holds that position.
    std::uint64_t inside_until = 0;
    while (at_text < listing.text.size()) {
      const RecordSpan span = ReadRecordSpan(listing.text, at_text);
      if (span.start >= at_pos) break;
      at_text = span.next;
      if (span.end > at_pos) {
        inside_until = span.end;
        break;
      }
    }
    if (inside_until == 0) {
      // Both walks stand here: the rest of the chunk's listing is the one-thread walk's.
      out.Write(listing.text.data() + at_text, listing.text.size() - at_text);
      return {listing.exit, listing.faulted};
    }
    // Walks that have not met after many runs are seldom going to (one long stretch of text cut
    // at other places): the one-thread walk then takes the rest of the chunk in one go.
    std::uint64_t end = tries < kTriesToMeet && inside_until < chunk.end ? inside_until : chunk.end;
    const DataRegions* regions = walk.regions();
    if (regions != nullptr && hole_from <= at_pos) hole_from = regions->NextHole(at_pos);
    at_pos = regions != nullptr && hole_from < end ? walk.Walk(chunk, at_pos, end, out)
                                                   : walk.WalkData(chunk, at_pos, end, out);
    if (end == chunk.end && tries >= kTriesToMeet) return {at_pos, false, true};
  }
  return {at_pos, false};
}

}  // namespace zenkar
