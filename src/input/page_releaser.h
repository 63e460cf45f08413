// The walked pages of a mapped file dropped by the threads that walk it, between their walks.
// Dropping them from the tool's memory costs the system a good deal (each page's entry undone, the
// other processors told), and on the thread that takes the chunks and writes the listing that
// cost is serial: every walk waits on that thread in the end. A thread of its own for it would
// have to be woken for every batch, which costs the waker nearly as much again; a walking thread
// that picks a batch up between two walks costs nobody a wake.
#ifndef ZENKAR_INPUT_PAGE_RELEASER_H_
#define ZENKAR_INPUT_PAGE_RELEASER_H_

#include <cstdint>
#include <memory>

#include "fileview/file_view.h"
#include "input/chunks.h"

namespace zenkar {

// The mapped bytes allowed to stay in the tool's memory after their chunks are released, while
// the walking threads catch up; past this, the thread that releases a chunk drops them itself.
// Bounds the memory whatever the file's size.
constexpr std::uint64_t kMostUnreleased = std::uint64_t{16} << 20;

// `chunks` (of `view`'s mapping, which must not release pages itself) as they are, except that
// the pages before the end of each chunk released are dropped from `view` in batches, in order,
// by whichever thread calls DoChores. Those still to drop when the source goes are left to the
// unmapping.
std::unique_ptr<ChunkSource> ReleasePagesBetweenWalks(std::unique_ptr<ChunkSource> chunks,
                                                      const FileView& view);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_PAGE_RELEASER_H_
