// Cutting the input into chunks.
#include "input/chunks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "fileview/file_view.h"

namespace zenkar {
namespace {

// The dump took more chunks than MaxHeld.
[[noreturn]] void EveryBufferHeld() {
  BrokenInvariant("a chunk was asked for while every buffer was held");
}

// A chunk that begins in a hole takes in the whole hole: the walk passes over it in one step, and
// a long row of holes and small stretches of data costs one chunk per stretch. Where the stored
// data after the hole at `at` begins (or the input's end), or `at` when no hole is there.
std::uint64_t PastHole(const DataRegions& regions, std::uint64_t at, std::uint64_t size) {
  if (regions.NextHole(at) > at) return at;
  return std::min(std::max(at, regions.NextData(at)), size);
}

// The end of the positions of a chunk whose data begins at `from`: chunk_size positions on, or
// the input's end where less than a chunk is left.
std::uint64_t PositionsEnd(std::uint64_t from, std::uint64_t size, std::uint64_t chunk_size) {
  return from >= size || size - from <= chunk_size ? size : from + chunk_size;
}

// The end of the bytes that the decisions of positions ending at `end` read.
std::uint64_t LookAheadEnd(std::uint64_t end, std::uint64_t size, std::uint64_t reach) {
  return size - end <= reach ? size : end + reach;
}

Chunk EndChunk(int error) {
  Chunk chunk;
  chunk.kind = ChunkKind::End;
  chunk.error = error;
  return chunk;
}

}  // namespace

bool HoldsBytes(const Chunk& chunk) {
  return chunk.kind == ChunkKind::Positions || chunk.kind == ChunkKind::WaitsAfter;
}

void BrokenInvariant(const char* what) {
  std::fprintf(stderr, "vo.ded: internal error: %s\n", what);
  std::abort();
}

MappedChunks::MappedChunks(const std::uint8_t* data, std::uint64_t size, const DataRegions* regions,
                           std::uint64_t chunk_size)
    : data_(data), size_(size), regions_(regions), chunk_size_(chunk_size < 1 ? 1 : chunk_size) {}

Chunk MappedChunks::Next() {
  if (next_ >= size_) return EndChunk(0);
  Chunk chunk;
  chunk.kind = ChunkKind::Positions;
  chunk.data = data_;
  chunk.origin = 0;
  chunk.size = size_;
  chunk.begin = next_;
  const std::uint64_t from = regions_ != nullptr ? PastHole(*regions_, next_, size_) : next_;
  chunk.end = PositionsEnd(from, size_, chunk_size_);
  next_ = chunk.end;
  return chunk;
}

ChunkRing::ChunkRing(std::uint64_t chunk_size, int buffers, DecisionRule rule)
    : chunk_size_(chunk_size < 1 ? 1 : chunk_size),
      rule_(std::move(rule)),
      buffers_(static_cast<std::size_t>(std::max(buffers, 1))),
      held_(buffers_.size(), false) {}

bool ChunkRing::any_held() const {
  return std::find(held_.begin(), held_.end(), true) != held_.end();
}

bool ChunkRing::any_free() const {
  return std::find(held_.begin(), held_.end(), false) != held_.end();
}

std::size_t ChunkRing::ReadSize(std::uint64_t have) const {
  const std::uint64_t lacking = capacity() - std::min(have, capacity());
  return static_cast<std::size_t>((lacking + kReadGranule - 1) / kReadGranule * kReadGranule);
}

namespace {

// A buffer's bytes: a chunk's capacity, and what a read rounded up to the granule may bring past it.
std::uint8_t* NewBuffer(std::uint64_t capacity) {
  return new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity + ChunkRing::kReadGranule)];
}

}  // namespace

bool ChunkRing::MakeBuffers(int at_least) {
  std::size_t made = 0;
  for (auto& buffer : buffers_) {
    if (!buffer) buffer.reset(NewBuffer(capacity()));
    if (!buffer) break;
    ++made;
  }
  buffers_.resize(made);
  held_.resize(made);
  return static_cast<int>(made) >= at_least;
}

ChunkRing::Open ChunkRing::OpenNext() {
  int b = last_ >= 0 && !held_[static_cast<std::size_t>(last_)] ? last_ : -1;
  for (std::size_t i = 0; b < 0 && i < held_.size(); ++i) {
    if (!held_[i]) b = static_cast<int>(i);
  }
  if (b < 0) EveryBufferHeld();
  auto& buffer = buffers_[static_cast<std::size_t>(b)];
  // Not cleared: every byte a walk reads is read into the buffer first (a chunk's size says how
  // many), and clearing a megabyte the read overwrites anyway cost a pass over it.
  if (!buffer) buffer.reset(NewBuffer(capacity()));
  Open open;
  if (!buffer) return open;
  open.data = buffer.get();
  // The bytes past the end of the chunk filled last that it read as look-ahead: reach bytes
  // after a full chunk (and what a rounded read brought past them), fewer after one cut short,
  // none after a hole passed over since.
  if (last_ >= 0 && last_end_ > next_) {
    open.have = last_end_ - next_;
    std::memmove(open.data,
                 buffers_[static_cast<std::size_t>(last_)].get() + (next_ - last_origin_),
                 static_cast<std::size_t>(open.have));
  }
  open_ = b;
  return open;
}

Chunk ChunkRing::Hand(ChunkKind kind, std::uint64_t have, std::uint64_t end) {
  Chunk chunk;
  chunk.kind = kind;
  chunk.data = buffers_[static_cast<std::size_t>(open_)].get();
  chunk.origin = next_;
  chunk.size = have;
  chunk.begin = next_;
  chunk.end = end;
  chunk.slot = open_;
  held_[static_cast<std::size_t>(open_)] = true;
  last_ = open_;
  last_origin_ = next_;
  last_end_ = next_ + have;
  next_ = end;
  open_ = -1;
  return chunk;
}

Chunk ChunkRing::HandSettled(ChunkKind kind, std::uint64_t have) {
  const std::uint8_t* data = buffers_[static_cast<std::size_t>(open_)].get();
  return Hand(kind, have, next_ + rule_.first_unsettled(data, have));
}

Chunk ChunkRing::Keep(std::uint64_t have) {
  // The buffer stays free, but is the last one filled: the next OpenNext takes it again, its
  // bytes in place.
  last_ = open_;
  last_origin_ = next_;
  last_end_ = next_ + have;
  open_ = -1;
  Chunk chunk;
  chunk.kind = ChunkKind::NotYet;
  return chunk;
}

Chunk ChunkRing::Pass(std::uint64_t end) {
  Chunk chunk;
  chunk.kind = ChunkKind::Hole;
  chunk.origin = next_;
  chunk.begin = next_;
  chunk.end = end;
  next_ = end;
  return chunk;
}

Chunk ChunkRing::Finish(std::uint64_t have) {
  ended_ = true;
  if (have == 0) {
    open_ = -1;
    return End();
  }
  return Hand(ChunkKind::Positions, have, next_ + have);
}

Chunk ChunkRing::Fail(std::uint64_t have, int error) {
  ended_ = true;
  error_ = error;
  const Chunk chunk = HandSettled(ChunkKind::Positions, have);
  if (chunk.end > chunk.begin) return chunk;
  Release(chunk);
  return End();
}

Chunk ChunkRing::EndWith(int error) {
  ended_ = true;
  error_ = error;
  return End();
}

Chunk ChunkRing::End() const { return EndChunk(error_); }

void ChunkRing::Release(const Chunk& chunk) {
  if (HoldsBytes(chunk)) held_[static_cast<std::size_t>(chunk.slot)] = false;
}

std::vector<std::unique_ptr<std::uint8_t[]>> ChunkRing::TakeBuffers() {
  // Swapped out whole: the reading thread that takes them asks for no memory.
  std::vector<std::unique_ptr<std::uint8_t[]>> taken;
  if (!ended_ || any_held()) return taken;
  taken.swap(buffers_);
  last_ = -1;
  return taken;
}

StreamChunks::StreamChunks(ByteReader& reader, std::uint64_t chunk_size, int buffers,
                           DecisionRule rule)
    : reader_(reader), ring_(chunk_size, buffers, std::move(rule)) {}

Chunk ReadStreamChunk(ByteReader& reader, ChunkRing& ring, ChunkRing::Open& open,
                      StreamSteps& steps) {
  while (open.have < ring.capacity()) {
    if (std::optional<Chunk> instead = steps.BeforeRead(reader, open)) return *instead;
    std::uint8_t* const read_to = open.data + open.have;
    const ReadResult r = reader.Read(read_to, ring.ReadSize(open.have));
    if (std::optional<Chunk> instead = steps.AfterRead(open, read_to, r)) return *instead;
    if (r.error != 0) return ring.Fail(open.have, r.error);
    if (r.bytes == 0) return ring.Finish(open.have);
    open.have += r.bytes;
  }
  return ring.Hand(ChunkKind::Positions, open.have, ring.next_begin() + ring.chunk_size());
}

Chunk StreamChunks::Next() {
  if (ring_.ended()) return ring_.End();
  others_held_ = ring_.any_held();
  ChunkRing::Open open = ring_.OpenNext();
  if (open.data == nullptr) return ring_.EndWith(static_cast<int>(OutOfMemoryError()));
  return ReadStreamChunk(reader_, ring_, open, *this);
}

std::optional<Chunk> StreamChunks::BeforeRead(ByteReader& reader, const ChunkRing::Open& open) {
  // Asked before every read rather than after a short one only, since the chunk before may have
  // ended full just as the input ran dry, its records not yet out.
  if ((nothing_new_ && !others_held_) || !reader.WouldWait()) return std::nullopt;
  // Not yet: the chunks held come first, and the input may be back by the time they are
  // written. A writer only a little slower than the walks (`cat` of a file) would otherwise cut
  // nearly every chunk short.
  if (others_held_) return ring_.Keep(open.have);
  // Handed out even when it settles no position: the records of the chunks before it go out
  // then. The next read waits for bytes.
  nothing_new_ = true;
  return ring_.HandSettled(ChunkKind::WaitsAfter, open.have);
}

std::optional<Chunk> StreamChunks::AfterRead(ChunkRing::Open&, const std::uint8_t*,
                                             const ReadResult& r) {
  if (r.bytes > 0) nothing_new_ = false;
  return std::nullopt;
}

PositionedChunks::PositionedChunks(PositionedReader& reader, const DataRegions& regions,
                                   std::uint64_t size, std::uint64_t chunk_size, int buffers,
                                   DecisionRule rule)
    : reader_(reader),
      regions_(regions),
      size_(size),
      ring_(chunk_size, buffers, std::move(rule)) {}

Chunk PositionedChunks::Next() {
  const std::uint64_t at = ring_.next_begin();
  if (ring_.ended() || at >= size_) return ring_.End();
  if (const std::uint64_t past = PastHole(regions_, at, size_); past > at) {
    return ring_.Pass(past);
  }
  const ChunkRing::Open open = ring_.OpenNext();
  if (open.data == nullptr) return ring_.EndWith(static_cast<int>(OutOfMemoryError()));
  const std::uint64_t end = PositionsEnd(at, size_, ring_.chunk_size());
  const std::uint64_t to = LookAheadEnd(end, size_, ring_.reach());
  std::uint64_t pos = at + open.have;
  while (pos < to) {
    std::uint64_t hole = regions_.NextHole(pos);
    if (hole <= pos) {
      const std::uint64_t data_at = std::min(regions_.NextData(pos), to);
      if (data_at > pos) {
        std::memset(open.data + (pos - at), 0, static_cast<std::size_t>(data_at - pos));
        pos = data_at;
        continue;
      }
      // The regions contradict themselves (the input is changing under the reads): the bytes
      // are read as data rather than the reads stall.
      hole = to;
    }
    const std::uint64_t want = std::min(hole, to) - pos;
    const ReadResult r =
        reader_.ReadAt(pos, open.data + (pos - at), static_cast<std::size_t>(want));
    if (r.bytes > 0) {
      pos += std::min<std::uint64_t>(r.bytes, want);
    } else if (r.error != 0) {
      return ring_.Fail(pos - at, r.error);
    } else if (regions_.NextHole(pos) > pos) {
      // The reader said the bytes here became a hole, but the regions still say data.
      return ring_.Fail(pos - at, EIO);
    }
    // Else the bytes here are a hole now: the next turn fills it with zeros.
  }
  return ring_.Hand(ChunkKind::Positions, to - at, end);
}

WindowChunks::WindowChunks(WindowMapper& mapper, const DataRegions& regions, std::uint64_t size,
                           std::uint64_t chunk_size, int slots, std::uint64_t reach)
    : mapper_(mapper),
      regions_(regions),
      size_(size),
      chunk_size_(chunk_size < 1 ? 1 : chunk_size),
      reach_(reach),
      held_(static_cast<std::size_t>(std::max(slots, 1)), false) {}

Chunk WindowChunks::Next() {
  const std::uint64_t at = next_;
  if (ended_ || at >= size_) return EndChunk(error_);
  Chunk chunk;
  chunk.kind = ChunkKind::Positions;
  chunk.origin = at;
  chunk.begin = at;
  if (const std::uint64_t past = PastHole(regions_, at, size_); past > at) {
    chunk.kind = ChunkKind::Hole;
    chunk.end = past;
    next_ = chunk.end;
    return chunk;
  }
  const auto free = std::find(held_.begin(), held_.end(), false);
  if (free == held_.end()) EveryBufferHeld();
  const int slot = static_cast<int>(free - held_.begin());
  chunk.end = PositionsEnd(at, size_, chunk_size_);
  const std::uint64_t to = LookAheadEnd(chunk.end, size_, reach_);
  chunk.origin = at - at % mapper_.alignment();
  int error = 0;
  chunk.data = mapper_.Map(slot, chunk.origin, to - chunk.origin, error);
  if (chunk.data == nullptr) {
    ended_ = true;
    error_ = error;
    return EndChunk(error);
  }
  chunk.size = to - chunk.origin;
  chunk.slot = slot;
  held_[static_cast<std::size_t>(slot)] = true;
  next_ = chunk.end;
  return chunk;
}

void WindowChunks::Release(const Chunk& chunk) {
  if (chunk.kind == ChunkKind::Hole) return;
  mapper_.Unmap(chunk.slot);
  held_[static_cast<std::size_t>(chunk.slot)] = false;
}

}  // namespace zenkar
