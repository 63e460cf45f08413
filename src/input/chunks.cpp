// Cutting the input into chunks.
#include "input/chunks.h"

#include <algorithm>
#include <cstring>

#include "scan/settled.h"

namespace zenkar {

MappedChunks::MappedChunks(const std::uint8_t* data, std::uint64_t size, const DataRegions* regions,
                           std::uint64_t chunk_size, const FileView* view)
    : data_(data),
      size_(size),
      regions_(regions),
      chunk_size_(chunk_size < 1 ? 1 : chunk_size),
      view_(view) {}

bool MappedChunks::Next(Chunk& chunk) {
  if (next_ >= size_) return false;
  chunk.data = data_;
  chunk.origin = 0;
  chunk.size = size_;
  chunk.begin = next_;
  // A chunk that begins in a hole takes in the whole hole: the walk passes over it in one step,
  // and a long row of holes and small stretches of data costs one chunk per stretch.
  std::uint64_t from = next_;
  if (regions_ != nullptr && regions_->NextHole(from) <= from) {
    from = std::max(from, regions_->NextData(from));
  }
  chunk.end = from >= size_ || size_ - from <= chunk_size_ ? size_ : from + chunk_size_;
  next_ = chunk.end;
  return true;
}

void MappedChunks::Release(const Chunk& chunk) {
  // The walk never looks back: once a chunk is written, no byte before its end is read again.
  if (view_ != nullptr) view_->Release(released_, chunk.end);
  released_ = chunk.end;
}

StreamChunks::StreamChunks(ByteReader& reader, std::uint64_t chunk_size, int buffers,
                           Charset charset)
    : reader_(reader),
      chunk_size_(chunk_size < 1 ? 1 : chunk_size),
      charset_(charset),
      buffers_(static_cast<std::size_t>(std::max(buffers, 1))),
      free_(buffers_.size(), true) {}

bool StreamChunks::Next(Chunk& chunk) {
  if (ended_) return false;
  const std::uint64_t capacity = chunk_size_ + kDecisionReach;
  // The buffer just handed out first, if it is free again: its look-ahead then moves to its front.
  int b = last_ >= 0 && free_[static_cast<std::size_t>(last_)] ? last_ : -1;
  for (std::size_t i = 0; b < 0 && i < free_.size(); ++i) {
    if (free_[i]) b = static_cast<int>(i);
  }
  if (b < 0) return false;  // every buffer is held: the caller takes more than MaxHeld
  const bool others_held = std::find(free_.begin(), free_.end(), false) != free_.end();
  auto& buffer = buffers_[static_cast<std::size_t>(b)];
  if (!buffer) buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(capacity));
  std::uint8_t* data = buffer.get();

  // The bytes past the end of the chunk before (else it was the last) begin this chunk: its
  // look-ahead, kDecisionReach bytes after a full chunk, fewer after one the reader cut short.
  std::uint64_t have = 0;
  if (last_ >= 0) {
    have = last_size_ - last_kept_;
    std::memmove(data, buffers_[static_cast<std::size_t>(last_)].get() + last_kept_,
                 static_cast<std::size_t>(have));
  }
  bool at_end = false;
  bool waits = false;
  while (have < capacity) {
    // Asked before every read rather than after a short one only, since the chunk before may
    // have ended full just as the input ran dry, its records not yet out.
    if ((!waited_ || others_held) && reader_.WouldWait()) {
      waits = true;
      break;
    }
    const ReadResult r = reader_.Read(data + have, static_cast<std::size_t>(capacity - have));
    if (r.error != 0) {
      error_ = r.error;
      break;
    }
    if (r.bytes == 0) {
      at_end = true;
      break;
    }
    have += r.bytes;
    waited_ = false;
  }

  chunk.data = data;
  chunk.origin = next_;
  chunk.size = have;
  chunk.begin = next_;
  chunk.slot = b;
  chunk.input_waits = false;
  if (error_ != 0) {
    // Only the positions that have all their look-ahead are decided; the rest of the bytes might
    // have been followed by more.
    ended_ = true;
    chunk.end = next_ + (have > kDecisionReach ? have - kDecisionReach : 0);
  } else if (at_end) {
    ended_ = true;
    chunk.end = next_ + have;
    if (have == 0) return false;
  } else if (waits && others_held) {
    // Not yet: the chunks held come first, and the input may be back by the time they are
    // written. A writer only a little slower than the walks (`cat` of a file) would otherwise
    // cut nearly every chunk short.
    chunk.end = next_;
  } else if (waits) {
    // Handed out even when it settles no position: the records of the chunks before it go out
    // then. The next read waits for bytes.
    chunk.end = next_ + FirstUnsettled(data, have, 0, charset_);
    chunk.input_waits = true;
    waited_ = true;
  } else {
    chunk.end = next_ + chunk_size_;
  }
  free_[static_cast<std::size_t>(b)] = false;
  last_ = b;
  last_size_ = have;
  last_kept_ = chunk.end - next_;
  next_ = chunk.end;
  return true;
}

void StreamChunks::Release(const Chunk& chunk) {
  free_[static_cast<std::size_t>(chunk.slot)] = true;
}

}  // namespace zenkar
