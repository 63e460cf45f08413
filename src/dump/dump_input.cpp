// The dump of an opened input.
#include "dump/dump_input.h"

#include <algorithm>

#include "dump/chunks.h"
#include "dump/dump_chunks.h"
#include "dump/fault_guard.h"

namespace zenkar {

InputDumpEnd DumpInput(const Input& input, Charset charset, int threads, RecordWriter& out) {
  DumpOptions options;
  options.threads = std::max(threads, 1);
  options.chunks_in_flight = 2 * options.threads;
  const std::uint64_t chunk_size = std::max(
      std::min<std::uint64_t>(kChunkSize, kPositionsInFlight / options.chunks_in_flight),
      kSmallestChunk);
  InputDumpEnd end;
  if (const FileView* view = input.view()) {
    if (view->GetSize() < kParallelFrom) options.threads = 1;
    // Holes of a sparse file are passed over, not read.
    const FileViewRegions regions(*view);
    MappedChunks chunks(view->GetData(), view->GetSize(), &regions, chunk_size, view);
    const FaultGuard guard(view->GetData(), view->GetSize());
    end.faulted = DumpChunks(chunks, charset, options, guard, out).faulted;
    return end;
  }
  // One buffer on one thread; on several, one for each chunk in flight.
  const int buffers = options.threads == 1 ? 1 : options.chunks_in_flight;
  StreamChunks chunks(*input.stream(), chunk_size, buffers);
  const FaultGuard no_guard(nullptr, 0);  // a stream's bytes are the tool's own
  DumpChunks(chunks, charset, options, no_guard, out);
  end.read_error = chunks.error();
  return end;
}

}  // namespace zenkar
