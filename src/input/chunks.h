// The input cut into chunks: stretches of positions to decide, each with the bytes its decisions
// read. A mapped file hands out stretches of its mapping; a stream reads each chunk into a buffer
// of its own; a reader of ranges need hold only its ranges. The walk does not know which it has.
#ifndef ZENKAR_INPUT_CHUNKS_H_
#define ZENKAR_INPUT_CHUNKS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "input/byte_reader.h"
#include "input/data_regions.h"
#include "scan/scan_state.h"

namespace zenkar {

struct Chunk {
  const std::uint8_t* data = nullptr;  // the byte at input offset `origin`
  std::uint64_t origin = 0;
  std::uint64_t size = 0;   // bytes readable from data on
  std::uint64_t begin = 0;  // the positions to decide, as input offsets: [begin, end)
  std::uint64_t end = 0;
  int slot = 0;  // the source's own bookkeeping
  // The input makes the tool wait after this chunk: its records should reach the output now,
  // rather than wait with it for bytes that may be long in coming. Such a chunk comes only while
  // no other is held.
  bool input_waits = false;
};

// Chunks come in input order and adjoin: each begins where the one before ended, the first at 0,
// and together they cover the input. Every chunk holds the bytes its decisions read: from its
// `begin` to kDecisionReach bytes past its `end`, or to the end of the input. Bytes inside a hole
// (regions()) read as 0; a chunk need hold them only up to kDecisionReach bytes into the hole,
// since no decision taken before a hole reads further into it and the walk passes over the rest
// without reading. So a reader of ranges (a sparse file's data, an address space's readable
// ranges) can hand out a chunk that lies in a hole with no bytes of it at all.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // The next chunk; false when there is none (the input has ended, or a read failed: error()).
  // Called from one thread only.
  virtual bool Next(Chunk& chunk) = 0;
  // The chunk's bytes are no longer needed; chunks are released in the order they came, except
  // that one without positions may be released at once.
  virtual void Release(const Chunk& chunk) = 0;
  // How many chunks may be held (taken and not yet released) at once.
  virtual int MaxHeld() const = 0;
  // Where holes may be passed over, for the walks of the chunks; null when there are none.
  virtual const DataRegions* regions() const { return nullptr; }
  // The system's code of the read that failed, 0 if none did.
  virtual int error() const { return 0; }
};

// Chunks of data in memory, a mapped file above all: stretches of `chunk_size` positions of stored
// data (a chunk that starts in a hole also takes in the hole), and the rest of the data past them
// as look-ahead. `regions`, when given, tells where the holes are. `view`, when given, is told of
// every finished stretch, so that its pages leave the tool's memory (they stay cached).
class MappedChunks final : public ChunkSource {
 public:
  MappedChunks(const std::uint8_t* data, std::uint64_t size, const DataRegions* regions,
               std::uint64_t chunk_size, const FileView* view = nullptr);
  bool Next(Chunk& chunk) override;
  void Release(const Chunk& chunk) override;
  int MaxHeld() const override { return 1 << 20; }
  const DataRegions* regions() const override { return regions_; }

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
  const DataRegions* regions_;
  std::uint64_t chunk_size_;
  const FileView* view_;
  std::uint64_t next_ = 0;      // where the next chunk begins
  std::uint64_t released_ = 0;  // bytes before this were handed back
};

// Chunks of a stream, read into `buffers` buffers of chunk_size + kDecisionReach bytes. Each chunk
// starts with the bytes of the one before that lie past its end (its look-ahead) and reads until
// it holds chunk_size positions and their look-ahead; the last chunk ends with the input. A failed
// read ends the chunks: the last one then holds only the positions whose decisions its bytes
// settle.
//
// When the reader would wait for more bytes and no other chunk is held, the chunk is handed out
// as it is, shorter, with input_waits set: its positions are those whose decisions the bytes
// already read settle, for a listing in `charset` (FirstUnsettled), and the rest, with their
// bytes, begin the next chunk. So text that has arrived is listed at once, and the listing is
// still the whole input's: no decision taken in such a chunk could come out otherwise once more
// bytes follow. A run decided in it may reach past its end, which any chunk's may. Only the next
// call then waits for the reader. While other chunks are held, their records are still to be
// written, so Next does not wait for the reader then: it hands out a chunk without positions
// (input_waits not set, as the next call will not wait either) and keeps its bytes for the next.
// A reader that is never short of bytes (a full pipe, a file) never waits, and its chunks keep
// their size.
class StreamChunks final : public ChunkSource {
 public:
  StreamChunks(ByteReader& reader, std::uint64_t chunk_size, int buffers, Charset charset);
  bool Next(Chunk& chunk) override;
  void Release(const Chunk& chunk) override;
  int MaxHeld() const override { return static_cast<int>(buffers_.size()); }
  int error() const override { return error_; }

 private:
  ByteReader& reader_;
  std::uint64_t chunk_size_;
  Charset charset_;
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;  // made when first needed
  std::vector<bool> free_;
  int last_ = -1;                // the buffer of the chunk handed out last
  std::uint64_t last_size_ = 0;  // its bytes
  std::uint64_t last_kept_ = 0;  // where in it the bytes past its end begin
  std::uint64_t next_ = 0;       // the input offset of the next chunk's first byte
  // No byte has come since the last chunk was handed out because the reader would wait (or
  // since the start): the next read may wait, as there is nothing new to hand over first.
  bool waited_ = true;
  bool ended_ = false;
  int error_ = 0;
};

}  // namespace zenkar

#endif  // ZENKAR_INPUT_CHUNKS_H_
