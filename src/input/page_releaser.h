// The walked pages of a mapped file dropped on a thread of their own. Dropping them from the
// tool's memory costs the system a good deal (each page's entry undone, the other processors
// told), and on the thread that takes the chunks and writes the listing that cost is serial:
// every walk waits on that thread in the end. On a thread of its own it overlaps the walks.
#ifndef ZENKAR_INPUT_PAGE_RELEASER_H_
#define ZENKAR_INPUT_PAGE_RELEASER_H_

#include <cstdint>
#include <memory>

#include "fileview/file_view.h"
#include "input/chunks.h"

namespace zenkar {

// The mapped bytes allowed to stay in the tool's memory after their chunks are released, while
// the thread catches up; past this, releasing a chunk waits for it. Bounds the memory whatever
// the file's size.
constexpr std::uint64_t kMostUnreleased = std::uint64_t{16} << 20;

// `chunks` (of `view`'s mapping, which must not release pages itself) as they are, except that
// the pages before the end of each chunk released are dropped from `view` on a thread of their
// own, in order. Those still to drop when the source goes are left to the unmapping.
std::unique_ptr<ChunkSource> ReleasePagesApart(std::unique_ptr<ChunkSource> chunks,
                                               const FileView& view);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_PAGE_RELEASER_H_
