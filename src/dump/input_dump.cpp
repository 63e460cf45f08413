// The dump of an opened input.
#include "dump/input_dump.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "dump/chunk_dump.h"
#include "dump/span_walk.h"
#include "input/fault_guard.h"

namespace zenkar {
namespace {

// A source that passes every call through and, as each chunk comes back written, publishes its
// end: one relaxed store per chunk, nothing in the walk. Chunks come back on the thread that
// takes them, in order; keeping the highest end seen keeps the figure from ever stepping back.
class CountedChunks final : public ForwardingChunks {
 public:
  CountedChunks(std::unique_ptr<ChunkSource> source, std::atomic<std::uint64_t>& done)
      : ForwardingChunks(std::move(source)), done_(done) {}

  void Release(const Chunk& chunk) override {
    ForwardingChunks::Release(chunk);
    if (chunk.end > highest_) {
      highest_ = chunk.end;
      done_.store(highest_, std::memory_order_relaxed);
    }
  }

 private:
  std::atomic<std::uint64_t>& done_;
  std::uint64_t highest_ = 0;
};

}  // namespace

DumpPlan PlanDump(std::optional<std::uint64_t> known_size, int threads) {
  DumpPlan plan;
  plan.threads = std::clamp(threads, 1, kMostThreads);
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

InputDumpEnd DumpInput(Input& input, Charset charset, int threads, RecordWriter& out,
                       std::atomic<std::uint64_t>* done) {
  const DumpPlan plan = PlanDump(input.KnownSize(), threads);
  DumpOptions options;
  options.threads = plan.threads;
  options.chunks_in_flight = plan.chunks_in_flight;
  if (plan.threads > 1) options.source_threads = input.WalkOnSeveralThreads();
  std::unique_ptr<ChunkSource> chunks =
      input.Chunks(plan.chunk_size, plan.buffers, DecisionRuleFor(charset));
  if (done != nullptr) chunks = std::make_unique<CountedChunks>(std::move(chunks), *done);
  const Input::Span guarded = input.Guarded();
  const FaultGuard guard(guarded.data, guarded.size);
  const DumpEnd dumped = DumpChunks(*chunks, charset, options, guard, out);
  InputDumpEnd end;
  end.faulted = dumped.faulted;
  end.read_error = dumped.read_error;
  return end;
}

}  // namespace zenkar
