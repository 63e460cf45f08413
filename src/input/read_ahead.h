// A stream read ahead on a thread of its own, so that reading the input overlaps walking and
// writing it: the thread that takes chunks finds the bytes at hand instead of waiting on the
// source in turn with everything else, and a writer feeding a pipe is not held up while the
// tool walks.
#ifndef ZENKAR_INPUT_READ_AHEAD_H_
#define ZENKAR_INPUT_READ_AHEAD_H_

#include <cstddef>
#include <memory>

#include "input/byte_reader.h"

namespace zenkar {

// Blocks of the ring, and their size, when the caller does not choose: enough to hold what a
// widened pipe holds twice over, so that the writer on its far side never finds it full while
// the tool is busy with a chunk.
constexpr std::size_t kReadAheadBlock = std::size_t{256} << 10;
constexpr int kReadAheadBlocks = 8;

// Reads `source` on a thread of its own into a ring of `blocks` blocks of `block_size` bytes,
// and hands the bytes on in order, each once: the same bytes, the same end and the same error
// as `source` gives, at the same place, so that whatever reads this reader sees the stream
// `source` is. WouldWait is true exactly when no byte is at hand and the reading thread waits on
// `source` for more (it asked the source first, as a reader of the source itself would); so a
// stream that pauses makes the tool hand over what is settled as it did without the thread.
std::unique_ptr<ByteReader> MakeReadAhead(std::unique_ptr<ByteReader> source,
                                          std::size_t block_size = kReadAheadBlock,
                                          int blocks = kReadAheadBlocks);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_READ_AHEAD_H_
