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
//
// Where the chunk's records are, without reading its listing: the spans of its first records, in
// the order of its text. They are exactly the first records in the text because the text holds
// nothing but records ended by the chunk's walk, and each of the first kSpansKept was given its
// span as it was ended: the listing and its spans are cleared together before the walk; its
// writer (a SpanRecordWriter) writes records only in place, each passed to its text whole once
// ended, and the walk that fills it is instantiated for that writer, so every printer ends its
// record through the one call that keeps the span; a record dropped at a fault was never ended
// and has neither a line nor a span. So the lines lie one after the other in the order of the
// spans, the first at the text's front: a record's line begins where the lengths of the lines
// before it add up to. Past the last span kept nothing is known of where the records lie, and
// the one-thread walk takes the rest of the chunk, as when the walks never meet; the two meet
// long before that on any input whose walks meet at all.
#include "dump/splice.h"

namespace zenkar {

namespace {

// Runs of the one-thread walk, each a new try to meet the chunk's own walk, before it walks the
// rest of the chunk at once.
constexpr int kTriesToMeet = 64;
// Each try passes the record of the chunk's own walk that held the one-thread walk's position,
// and seldom another: the spans kept reach past the last try.
static_assert(kSpansKept >= 2 * kTriesToMeet, "spans for every try");

}  // namespace

SpliceEnd Splice(const ChunkWalk& walk, const Chunk& chunk, const ChunkListing& listing,
                 std::uint64_t entry, RecordWriter& out) {
  std::uint64_t at_pos = entry;  // where the one-thread walk stands
  // The chunk's first record that may start at or after at_pos, and where its line begins.
  std::size_t at_span = 0;
  std::size_t at_text = 0;
  // Where the next hole begins, asked once rather than at every step: a step whose decisions
  // read no byte of it is walked as plain data (WalkData), which gives the same records. One that
  // ends nearer it is walked with the regions, which read none of its bytes either (WalkSpan).
  std::uint64_t hole_from = 0;
  for (int tries = 0; at_pos < chunk.end; ++tries) {
    // Pass the chunk's records that start before the one-thread walk's position; find whether
    // one of them holds that position.
    std::uint64_t inside_until = 0;
    bool past_spans = false;  // the records from here on have no span kept
    for (;; ++at_span) {
      if (at_span == listing.span_count) {
        // Every span kept is passed: the text goes on past their lines only if records followed.
        past_spans = at_text < listing.text.size();
        break;
      }
      const RecordSpan& span = listing.spans[at_span];
      if (span.start >= at_pos) break;
      at_text += span.line;
      const std::uint64_t span_end = span.start + span.length;
      if (span_end > at_pos) {
        inside_until = span_end;
        ++at_span;
        break;
      }
    }
    if (inside_until == 0 && !past_spans) {
      // Both walks stand here: the rest of the chunk's listing is the one-thread walk's.
      out.Write(listing.text.data() + at_text, listing.text.size() - at_text);
      return {listing.exit, listing.faulted};
    }
    // Walks that have not met after many runs are seldom going to (one long stretch of text cut
    // at other places): the one-thread walk then takes the rest of the chunk in one go, as it
    // does past the records whose spans were kept.
    const bool give_up = tries >= kTriesToMeet || past_spans;
    std::uint64_t end = !give_up && inside_until < chunk.end ? inside_until : chunk.end;
    const DataRegions* regions = walk.regions();
    if (regions != nullptr && hole_from <= at_pos) hole_from = regions->NextHole(at_pos);
    at_pos = regions != nullptr && hole_from < end + kDecisionReach
                 ? walk.Walk(chunk, at_pos, end, out)
                 : walk.WalkData(chunk, at_pos, end, out);
    if (end == chunk.end && give_up) return {at_pos, false, true};
  }
  return {at_pos, false};
}

}  // namespace zenkar
