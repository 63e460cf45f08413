// The dump of an opened input: the policy that decides its chunks and threads, and the dump under
// the guard its bytes need.
#ifndef ZENKAR_DUMP_INPUT_DUMP_H_
#define ZENKAR_DUMP_INPUT_DUMP_H_

#include <atomic>
#include <cstdint>
#include <optional>

#include "dump/chunk_dump.h"
#include "input/input.h"
#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

// Positions per chunk. A chunk is walked in well under a millisecond, so a failed write stops
// the work that soon, and a thread's share is large beside the cost of handing it over; smaller
// chunks cost more handing over, larger ones win nothing for the memory they take.
constexpr std::uint64_t kChunkSize = std::uint64_t{1} << 20;
// A mapped file smaller than this is walked on one thread: starting and feeding workers would
// cost more than they win (two threads break even at about this size).
constexpr std::uint64_t kParallelFrom = std::uint64_t{8} << 20;
// The positions of all the chunks in flight together, at most: each chunk holds its listing (and
// a stream's, its bytes too), so on a machine of many processors the chunks get smaller rather
// than the memory larger.
constexpr std::uint64_t kPositionsInFlight = std::uint64_t{8} << 20;
// Chunks are no smaller than this, whatever the number of processors.
constexpr std::uint64_t kSmallestChunk = std::uint64_t{64} << 10;
// Threads walk at once, at most: each keeps two chunks in flight, and past this many, chunks of
// the smallest size would break the bound above. Sixty-four threads walk far faster than memory
// feeds them, so more would win nothing.
constexpr int kMostThreads = static_cast<int>(kPositionsInFlight / (2 * kSmallestChunk));

// The plan for an input of `known_size` bytes (none for a stream) on up to `threads` threads (and
// never more than kMostThreads): the chunks in flight hold at most kPositionsInFlight positions.
// With `room`, the address space the process may still take, the threads are as many as their
// stacks and their chunks in flight (listings, buffers, windows) take no more than half of it;
// the rest stays for what the run asks for beside them. So under a tight limit the walk asks for
// what it will be given, rather than learn it from refusals.
DumpPlan PlanDump(std::optional<std::uint64_t> known_size, int threads,
                  std::optional<std::uint64_t> room = std::nullopt);

// Lists every run of the input to `out` on up to `threads` threads; stops early when a write to
// `out` fails. Every complete record before a fault or a failed read is written. `done`, when
// given, learns how far the listing has come: the input offset up to which every record is
// written, stored once per chunk (relaxed; another thread only reads it).
DumpEnd DumpInput(Input& input, Charset charset, int threads, RecordWriter& out,
                  std::atomic<std::uint64_t>* done = nullptr);

}  // namespace zenkar

#endif  // ZENKAR_DUMP_INPUT_DUMP_H_
