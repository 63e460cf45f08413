// The input cut into chunks: stretches of positions to decide, each with the bytes its decisions
// read. A mapped file hands out stretches of its mapping, and a file too large to map windows
// mapped in turn; a stream reads each chunk into a buffer of the tool's own (a ChunkRing); a
// reader of positioned ranges need hold only its ranges. The walk does not know which it has.
#ifndef ZENKAR_INPUT_CHUNKS_H_
#define ZENKAR_INPUT_CHUNKS_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "input/byte_reader.h"
#include "input/data_regions.h"

namespace zenkar {

// What a chunk is. A chunk with positions is released once written; one whose positions lie in
// a hole holds no bytes, and its release gives nothing back.
enum class ChunkKind {
  Positions,  // positions to walk, with their bytes
  Hole,       // positions in a hole of the input (DataRegions): no bytes, none read
  // Positions to walk, after which the input makes the tool wait: their records should reach the
  // output now, rather than wait with it for bytes that may be long in coming. Such a chunk comes
  // only while no other is held.
  WaitsAfter,
  // Nothing at hand yet: the input would wait, and chunks are in flight, whose records go out
  // first; then ask again. Comes only while another chunk is held. No positions, no bytes.
  NotYet,
  End,  // no more chunks: the input ended, or a read failed (`error`)
};

struct Chunk;
// Whether a chunk holds bytes of a source's own, to be released once written.
bool HoldsBytes(const Chunk& chunk);

struct Chunk {
  ChunkKind kind = ChunkKind::End;
  const std::uint8_t* data = nullptr;  // the byte at input offset `origin`
  std::uint64_t origin = 0;
  std::uint64_t size = 0;   // bytes readable from data on
  std::uint64_t begin = 0;  // the positions to decide, as input offsets: [begin, end)
  std::uint64_t end = 0;
  int slot = 0;   // Positions, WaitsAfter: the source's own bookkeeping
  int error = 0;  // End: the system's code of the read that failed, 0 if the input ended
};

// What the walk's decisions need of the bytes, given to the input by the walk (the input layer
// knows nothing of the scan): how far they read, and which of them the bytes at hand settle.
struct DecisionRule {
  // A decision reads fewer than this many bytes from its position on.
  std::uint64_t reach = 0;
  // The first position of data[0, size) whose decision could still change if more bytes
  // followed them, or `size` when none could.
  std::function<std::uint64_t(const std::uint8_t* data, std::uint64_t size)> first_unsettled;
};

// Chunks with positions come in input order and adjoin: each begins where the one before ended,
// the first at 0, and together they cover the input. Every chunk holds the bytes its decisions
// read: from its `begin` to `reach` bytes past its `end`, or to the end of the input, or, in the
// last chunk before a failed read or a wait, to where the bytes read stop (its positions are then
// those whose decisions these bytes settle: DecisionRule::first_unsettled). Bytes inside a hole
// (regions()) read as 0; a chunk need hold them only up to `reach` bytes into the hole, since no
// decision taken before a hole reads further into it and the walk passes over the rest without
// reading. So a reader of ranges (a sparse file's data, an address space's readable ranges) can
// hand out a chunk that lies in a hole with no bytes of it at all.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // The next chunk; after End, End again. Called from one thread only.
  virtual Chunk Next() = 0;
  // The bytes of a chunk with positions are no longer needed; such chunks are released in the
  // order they came. A source reads into no buffer still held: taking more than MaxHeld chunks
  // with positions at once is a fault of the caller, and stops the tool.
  virtual void Release(const Chunk& chunk) = 0;
  virtual int MaxHeld() const = 0;
  // Where holes may be passed over, for the walks of the chunks; null when there are none.
  virtual const DataRegions* regions() const { return nullptr; }
};

// A broken promise between the chunks and the dump (a kind of chunk that cannot come where it
// came, a chunk asked for while every buffer is held): going on, or taking it for the end of the
// input, would cut the listing short without a word, so the tool stops where it broke. The one
// place that aborts.
[[noreturn]] void BrokenInvariant(const char* what);

// Chunks of data in memory, a mapped file above all: stretches of `chunk_size` positions of stored
// data (a chunk that starts in a hole also takes in the hole), and the rest of the data past them
// as look-ahead. `regions`, when given, tells where the holes are.
class MappedChunks final : public ChunkSource {
 public:
  MappedChunks(const std::uint8_t* data, std::uint64_t size, const DataRegions* regions,
               std::uint64_t chunk_size);
  Chunk Next() override;
  void Release(const Chunk&) override {}
  int MaxHeld() const override { return 1 << 20; }
  const DataRegions* regions() const override { return regions_; }

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
  const DataRegions* regions_;
  std::uint64_t chunk_size_;
  std::uint64_t next_ = 0;  // where the next chunk begins
};

// The tool's own buffers for the chunks of an input read into them: `buffers` of them, each of
// chunk_size + reach bytes, the most a chunk and its look-ahead take. The ring keeps where the
// next chunk begins, chooses its buffer, carries over the bytes it shares with the chunk filled
// before it, and ends the chunks after a failed read; a reader only fills the buffer it opens and
// says what the bytes are.
//
// Each byte of the input is read once: a chunk's look-ahead is the front of the next chunk, moved
// there, never read again. A reader whose input can change under it (a process's memory) relies
// on that: every walk that needs a byte sees the same read of it.
class ChunkRing {
 public:
  ChunkRing(std::uint64_t chunk_size, int buffers, DecisionRule rule);

  std::uint64_t chunk_size() const { return chunk_size_; }
  std::uint64_t reach() const { return rule_.reach; }
  // The bytes a chunk is filled to: its positions and their look-ahead.
  std::uint64_t capacity() const { return chunk_size_ + rule_.reach; }
  int buffers() const { return static_cast<int>(buffers_.size()); }
  // The input offset of the next chunk's first position.
  std::uint64_t next_begin() const { return next_; }
  bool any_held() const;
  bool any_free() const;
  bool ended() const { return ended_; }

  // How many bytes to read into a buffer that holds `have`: what it lacks of capacity(), rounded
  // up to a multiple of kReadGranule. A file of /proc takes reads of such sizes only (pagemap,
  // 8 bytes an entry), and every buffer has room for what the rounding adds.
  std::size_t ReadSize(std::uint64_t have) const;

  // Makes every buffer not made yet, as far as the system gives memory for them; those it does
  // not give are no longer the ring's. False when it holds fewer than `at_least` then.
  bool MakeBuffers(int at_least);

  // A buffer for the chunk that begins at next_begin(): `data` is the byte there, and its first
  // `have` bytes are already there, carried over from the buffer filled last. The last one filled
  // is taken again when it is free, so that they need not move. `data` is null when the buffer
  // had yet to be made and the system gave no memory for it: the chunks then end with EndWith.
  struct Open {
    std::uint8_t* data = nullptr;
    std::uint64_t have = 0;
  };
  Open OpenNext();

  // The open buffer, its first `have` bytes read, handed out as a chunk of `kind` whose positions
  // end at `end`; the next chunk begins there.
  Chunk Hand(ChunkKind kind, std::uint64_t have, std::uint64_t end);
  // The same, its positions those whose decisions the `have` bytes settle, whatever follows them.
  Chunk HandSettled(ChunkKind kind, std::uint64_t have);
  // NotYet: the open buffer's `have` bytes wait in it for the chunk opened next.
  Chunk Keep(std::uint64_t have);
  // Positions up to `end` that lie in a hole: a chunk without bytes.
  Chunk Pass(std::uint64_t end);
  // The input ended after the open buffer's first `have` bytes: the chunk of their positions (if
  // there are any), then End.
  Chunk Finish(std::uint64_t have);
  // A read failed after the open buffer's first `have` bytes: the chunk of the positions whose
  // decisions those bytes settle (if there are any), then End with the error. So every record
  // the bytes read make certain is written before the failure is told.
  Chunk Fail(std::uint64_t have, int error);
  // The chunks end with `error`, no buffer open.
  Chunk EndWith(int error);
  Chunk End() const;

  void Release(const Chunk& chunk);

  // Once the input has ended and no chunk is held: the buffers, to be given back wherever that
  // costs least. The ring hands out no more chunks with bytes.
  std::vector<std::unique_ptr<std::uint8_t[]>> TakeBuffers();

  // Reads are made in multiples of this: a multiple of every page size in use.
  static constexpr std::uint64_t kReadGranule = std::uint64_t{64} << 10;

 private:
  std::uint64_t chunk_size_;
  DecisionRule rule_;
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;  // made when first needed
  std::vector<bool> held_;
  int open_ = -1;
  int last_ = -1;                  // the buffer filled last (held or not)
  std::uint64_t last_origin_ = 0;  // the input offset of its first byte
  std::uint64_t last_end_ = 0;     // past its last byte
  std::uint64_t next_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

// Who runs a stream's read loop (ReadStreamChunk): the calling thread (StreamChunks), or the
// read-ahead's thread, which lets go of its lock around the calls that may wait. Either may hand
// out another chunk in place of reading on.
class StreamSteps {
 public:
  // Before a read into `open` past its bytes so far: a chunk to hand out instead, or none to read.
  // The reader is asked here whether a read would wait.
  virtual std::optional<Chunk> BeforeRead(ByteReader& reader, const ChunkRing::Open& open) = 0;
  // After a read into `read_to` that gave `r`, before its bytes count: a chunk to hand out instead
  // of going on, or none. The open buffer may have moved meanwhile, its bytes so far with it; the
  // read's bytes are then moved after them here.
  virtual std::optional<Chunk> AfterRead(ChunkRing::Open& open, const std::uint8_t* read_to,
                                         const ReadResult& r) = 0;

 protected:
  ~StreamSteps() = default;
};

// The one read loop of a stream: reads into the ring's open buffer, past its bytes so far, until
// it holds a chunk's positions and their look-ahead (the chunk of those positions), the input ends
// (Finish) or a read fails (Fail), or `steps` hands out another chunk first.
Chunk ReadStreamChunk(ByteReader& reader, ChunkRing& ring, ChunkRing::Open& open,
                      StreamSteps& steps);

// Chunks of a stream, read front to back into a ChunkRing on the calling thread. Each chunk
// starts with the bytes of the one before that lie past its end (its look-ahead) and reads until
// it holds chunk_size positions and their look-ahead; the last chunk ends with the input.
//
// When the reader would wait for more bytes and no other chunk is held, the chunk is handed out
// as it is, shorter, as WaitsAfter: its positions are those whose decisions the bytes already
// read settle, and the rest, with their bytes, begin the next chunk. So text that has arrived is
// listed at once, and the listing is still the whole input's: no decision taken in such a chunk
// could come out otherwise once more bytes follow. A run decided in it may reach past its end,
// which any chunk's may. Only the next call then waits for the reader. While other chunks are
// held, their records are still to be written, so Next does not wait for the reader then: it
// answers NotYet and keeps its bytes for the next call. A reader that is never short of bytes
// (a full pipe, a file) never waits, and its chunks keep their size.
class StreamChunks final : public ChunkSource, private StreamSteps {
 public:
  StreamChunks(ByteReader& reader, std::uint64_t chunk_size, int buffers, DecisionRule rule);
  Chunk Next() override;
  void Release(const Chunk& chunk) override { ring_.Release(chunk); }
  int MaxHeld() const override { return ring_.buffers(); }

 private:
  std::optional<Chunk> BeforeRead(ByteReader& reader, const ChunkRing::Open& open) override;
  std::optional<Chunk> AfterRead(ChunkRing::Open& open, const std::uint8_t* read_to,
                                 const ReadResult& r) override;

  ByteReader& reader_;
  ChunkRing ring_;
  bool others_held_ = false;  // when the open buffer was opened
  // No byte has come since the tool last handed out what was settled because the reader would
  // wait (or since the start): the next read may wait, as there is nothing new to hand over first.
  bool nothing_new_ = true;
};

// Reads bytes at an offset of the input.
class PositionedReader {
 public:
  virtual ~PositionedReader() = default;
  // Reads at most n bytes at `offset` (data, as the regions say) into buf. ReadResult tells:
  // bytes read, at least one; or none and the error; or none and no error, when the reader found
  // the bytes at `offset` gone and made them a hole of the regions (the rest then reads as 0).
  virtual ReadResult ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) = 0;
};

// Chunks of an input of `size` bytes read at positions into a ChunkRing: its data where `regions`
// says, zeros in its holes. A chunk that begins in data holds chunk_size positions and their
// look-ahead, with zeros where holes are; a chunk that begins in a hole takes in the whole hole
// and holds no bytes. A failed read ends the chunks as a stream's do.
//
// The regions may change while the chunks are read, but only one way: a range may lose its tail
// (the reader makes it a hole, before any chunk holding it is handed out). Each chunk is filled
// from the regions as they are then, and takes the bytes it shares with the chunk before it from
// that chunk; so every chunk holds the bytes of one input, the one whose holes are those of the
// regions at the end.
class PositionedChunks : public ChunkSource {
 public:
  PositionedChunks(PositionedReader& reader, const DataRegions& regions, std::uint64_t size,
                   std::uint64_t chunk_size, int buffers, DecisionRule rule);
  Chunk Next() override;
  void Release(const Chunk& chunk) override { ring_.Release(chunk); }
  int MaxHeld() const override { return ring_.buffers(); }
  const DataRegions* regions() const override { return &regions_; }

 private:
  PositionedReader& reader_;
  const DataRegions& regions_;
  std::uint64_t size_;
  ChunkRing ring_;
};

// Maps windows of an input, each into a slot of its own, a few at a time.
class WindowMapper {
 public:
  virtual ~WindowMapper() = default;
  // Window offsets are multiples of this.
  virtual std::uint64_t alignment() const = 0;
  // Maps the input's bytes [offset, offset + length) into `slot`, which holds no window now: the
  // address of the byte at `offset`, or null with the system's code in `error`.
  virtual const std::uint8_t* Map(int slot, std::uint64_t offset, std::uint64_t length,
                                  int& error) = 0;
  virtual void Unmap(int slot) = 0;
};

// Chunks of an input of `size` bytes mapped a window at a time, for a file the system will not map
// whole: a chunk that begins in data holds a window over its chunk_size positions and their
// look-ahead (from the alignment boundary before them), mapped into a free one of `slots` slots
// until it is released; a chunk that begins in a hole takes in the whole hole and maps nothing.
// So the memory is bounded by the windows, not the input, and no byte is copied. Windows overlap
// by the look-ahead, which is mapped twice rather than carried over: a file's bytes are the same
// in both. A window the system refuses ends the chunks with its error.
class WindowChunks final : public ChunkSource {
 public:
  WindowChunks(WindowMapper& mapper, const DataRegions& regions, std::uint64_t size,
               std::uint64_t chunk_size, int slots, std::uint64_t reach);
  // The most bytes a window takes: what a slot must hold.
  static std::uint64_t WindowBytes(std::uint64_t chunk_size, std::uint64_t reach,
                                   std::uint64_t alignment) {
    return std::max<std::uint64_t>(chunk_size, 1) + reach + alignment;
  }
  Chunk Next() override;
  void Release(const Chunk& chunk) override;
  int MaxHeld() const override { return static_cast<int>(held_.size()); }
  const DataRegions* regions() const override { return &regions_; }

 private:
  WindowMapper& mapper_;
  const DataRegions& regions_;
  std::uint64_t size_;
  std::uint64_t chunk_size_;
  std::uint64_t reach_;
  std::vector<bool> held_;
  std::uint64_t next_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

}  // namespace zenkar

#endif  // ZENKAR_INPUT_CHUNKS_H_
