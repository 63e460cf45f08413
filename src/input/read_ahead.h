// A stream read ahead on a thread of its own, into the chunks' own buffers, so that reading the
// input overlaps walking and writing it: the thread that takes chunks finds them filled instead
// of waiting on the source in turn with everything else, and a writer feeding a pipe is not held
// up while the tool walks.
#ifndef ZENKAR_INPUT_READ_AHEAD_H_
#define ZENKAR_INPUT_READ_AHEAD_H_

#include <memory>

#include "input/byte_reader.h"
#include "input/chunks.h"

namespace zenkar {

// Chunks read ahead beyond those the caller may hold: room for the reading thread to go on while
// every chunk in flight is being walked.
constexpr int kChunksReadAhead = 2;

// The chunks of StreamChunks, with the same contract and the same chunks for the same reads,
// read by a thread of its own into a ChunkRing of `buffers` + kChunksReadAhead buffers; the
// caller may hold `buffers` of them. Full chunks are handed over as the thread fills them.
//
// Where the input waits: the thread asks the source before every read, as StreamChunks does.
// When the source would wait, the thread's read goes on into the chunk's buffer past what has
// come. If the caller then asks for a chunk and none is filled, it gets NotYet while it holds
// others, or else the buffer as it is, as WaitsAfter, its positions those its bytes settle (and
// the thread moves what is unsettled, with what its read brings, into the next buffer); either
// once the source has kept the thread waiting a moment, so that a writer's short gaps are not
// taken for pauses. So the records of a stream that pauses go out while it pauses, as with
// StreamChunks: WaitsAfter comes exactly when no byte is at hand beyond the chunk and the
// thread waits on the source, and only while no other chunk is held.
//
// The source becomes the thread's own once the thread runs: when the chunks go while the thread
// is still blocked in a read of a source that may never end (the tool's output went away), the
// thread is left to it, with the source, and the process ends around it. Null, with `reader`
// not moved from, when the system gives no thread or no memory for two buffers: the stream is
// then read on the caller's thread.
std::unique_ptr<ChunkSource> ReadAhead(std::unique_ptr<ByteReader>&& reader, std::uint64_t chunk_size,
                                       int buffers, DecisionRule rule);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_READ_AHEAD_H_
