// The dump of an opened input.
#include "dump/input_dump.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "dump/chunk_dump.h"
#include "dump/span_walk.h"
#include "dump/processors.h"
#include "dump/release_chores.h"
#include "input/fault_guard.h"
#include "input/thread.h"

namespace zenkar {

namespace {

// What one chunk in flight may take of the address space: its listing's room and writer, and,
// for an input read into buffers or windows, its buffer or window (the chunk, its look-ahead,
// and what a rounded read or an aligned window adds).
std::uint64_t InFlightCost(std::uint64_t chunk_size) {
  return chunk_size * 9 / 2 + (std::uint64_t{256} << 10) + chunk_size;
}

}  // namespace

DumpPlan PlanDump(std::optional<std::uint64_t> known_size, int threads,
                  std::optional<std::uint64_t> room) {
  DumpPlan plan;
  plan.threads = std::clamp(threads, 1, kMostThreads);
  for (;;) {
    // Two chunks a thread; for a file, with few threads, as many as the positions in flight
    // allow at the largest size: the thread that writes sleeps until a batch is walked, all but
    // one chunk a worker, and each wake costs it and a worker a switch (on two threads over 1 GiB
    // of executables, eight chunks in flight rather than four switched half as often and took
    // about 4 % less time). A stream keeps two a thread: its buffers are filled by a thread of
    // its own, and eight of them measured no faster there.
    plan.chunks_in_flight = std::max(
        2 * plan.threads, known_size ? static_cast<int>(kPositionsInFlight / kChunkSize) : 0);
    plan.chunk_size =
        std::max(std::min<std::uint64_t>(kChunkSize, kPositionsInFlight / plan.chunks_in_flight),
                 kSmallestChunk);
    if (!room || plan.threads == 1) break;
    const std::uint64_t cost =
        static_cast<std::uint64_t>(plan.chunks_in_flight) * InFlightCost(plan.chunk_size) +
        static_cast<std::uint64_t>(plan.threads) * (kThreadStack + (std::uint64_t{64} << 10));
    if (cost <= *room / 2) break;
    plan.threads = plan.threads / 2;
  }
  // A mapped file's bytes are all at hand; a stream's come in one buffer on one thread and, on
  // several, in one for each chunk in flight, as the windows of a file too large to map do.
  if (known_size && *known_size < kParallelFrom) plan.threads = 1;
  plan.buffers = plan.threads == 1 ? 1 : plan.chunks_in_flight;
  return plan;
}

DumpEnd DumpInput(Input& input, Charset charset, int threads, RecordWriter& out,
                  std::atomic<std::uint64_t>* done) {
  const DumpPlan plan = PlanDump(input.KnownSize(), threads, AddressSpaceLeft());
  Input::ChunkRequest request;
  request.chunk_size = plan.chunk_size;
  request.buffers = plan.buffers;
  request.rule = DecisionRuleFor(charset);
  request.several_threads = plan.threads > 1;
  Input::Chunks chunks = input.ChunksFor(request);
  ReleaseChores chores(chunks.pages, done, plan.threads > 1);
  const DumpOptions options{plan, chunks.threads, &chores};
  const FaultGuard guard(chunks.guarded.data, chunks.guarded.size);
  DumpEnd end = DumpChunks(*chunks.source, charset, options, guard, out);
  if (end.faulted) end.fault_error = guard.fault_error();
  return end;
}

}  // namespace zenkar
