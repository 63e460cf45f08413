// The dump over chunks: one thread walking them in order, or a pool of threads walking them at
// once with one place that splices their listings in order. Both print the one walk's listing.
#ifndef ZENKAR_DUMP_CHUNK_DUMP_H_
#define ZENKAR_DUMP_CHUNK_DUMP_H_

#include <cstdint>

#include "input/chunks.h"
#include "input/fault_guard.h"
#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

class ReleaseChores;

// How an input is walked.
struct DumpPlan {
  int threads = 1;  // threads the dump may keep busy; 1: the calling thread walks in order
  // Chunks walked and not yet written, at most; 0: twice the threads. Bounds the memory, with
  // the chunk size: each holds its listing (and, for a stream, its bytes).
  int chunks_in_flight = 0;
  // Positions a chunk holds at most, for the room made for its listing; 0: unknown, room for the
  // most a chunk is given.
  std::uint64_t chunk_size = 0;
  // For an input read into the tool's own buffers, or mapped a window at a time: one buffer or
  // window per chunk in flight.
  int buffers = 1;
};

// The plan, and what the input made of it.
struct DumpOptions : DumpPlan {
  // Of the threads, those the source takes for itself (a stream's reading thread): the pool has
  // that many fewer workers, one at least.
  int source_threads = 0;
  // What is done as each chunk comes back written (pages dropped, progress told); null: nothing.
  ReleaseChores* chores = nullptr;
};

struct DumpEnd {
  bool faulted = false;  // a read of the guarded bytes faulted; every complete record before it
                         // was written, in order
  int read_error = 0;    // the system's code of the read that ended the chunks, 0 if none did
  // The system's code of the failed read behind a fault, where it gives one (a device's error on
  // Windows), else 0.
  std::uint32_t fault_error = 0;
};

// Walks every chunk of `source` and writes the records to `out`, in input order, until the chunks
// end (with a failed read, perhaps), a read faults, or a write to `out` fails (then the work
// stops at once). The walks run under `guard`.
DumpEnd DumpChunks(ChunkSource& source, Charset charset, const DumpOptions& options,
                   const FaultGuard& guard, RecordWriter& out);

}  // namespace zenkar

#endif  // ZENKAR_DUMP_CHUNK_DUMP_H_
