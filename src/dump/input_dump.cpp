// The dump of an opened input.
#include "dump/input_dump.h"

#include <algorithm>

#include "dump/chunk_dump.h"
#include "dump/span_walk.h"
#include "input/fault_guard.h"

namespace zenkar {

DumpPlan PlanDump(std::optional<std::uint64_t> known_size, int threads) {
  DumpPlan plan;
  plan.threads = std::max(threads, 1);
  plan.chunks_in_flight = 2 * plan.threads;
  plan.chunk_size =
      std::max(std::min<std::uint64_t>(kChunkSize, kPositionsInFlight / plan.chunks_in_flight),
               kSmallestChunk);
  // A mapped file's bytes are all at hand; a stream's come in one buffer on one thread and, on
  // several, in one for each chunk in flight, as the windows of a file too large to map do.
  if (known_size && *known_size < kParallelFrom) plan.threads = 1;
  plan.buffers = plan.threads == 1 ? 1 : plan.chunks_in_flight;
  return plan;
}

InputDumpEnd DumpInput(Input& input, Charset charset, int threads, RecordWriter& out) {
  const DumpPlan plan = PlanDump(input.KnownSize(), threads);
  DumpOptions options;
  options.threads = plan.threads;
  options.chunks_in_flight = plan.chunks_in_flight;
  const std::unique_ptr<ChunkSource> chunks =
      input.Chunks(plan.chunk_size, plan.buffers, DecisionRuleFor(charset));
  const Input::Span guarded = input.Guarded();
  const FaultGuard guard(guarded.data, guarded.size);
  const DumpEnd dumped = DumpChunks(*chunks, charset, options, guard, out);
  InputDumpEnd end;
  end.faulted = dumped.faulted;
  end.read_error = dumped.read_error;
  return end;
}

}  // namespace zenkar
