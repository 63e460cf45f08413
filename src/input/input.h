// The input named on the command line, and every way the tool reads one. This folder is where
// bytes come from; the walk (dump/) takes them as chunks and never knows which reader it has.
//
// When the tool maps and when it reads: a regular file that the system maps is mapped and walked
// in place; one it will not map whole for want of address space (an address-space limit, a
// 32-bit build) is mapped a window at a time, holes still passed over; anything else
// that opens for reading (a pipe or FIFO, /dev/stdin, a character or block device, a terminal, a
// file of size 0 as in /proc, a file the system refuses to map as in /sys; on Windows a volume or
// drive, a named pipe, NUL, a console) is read front to back as a stream. Opening a name and
// choosing its reader is one function per platform, OpenInput, in open_posix.cpp and
// open_win32.cpp; a new kind of input is a new reader (a ByteReader, or a ChunkSource with its
// DataRegions) and one line there.
#ifndef ZENKAR_INPUT_INPUT_H_
#define ZENKAR_INPUT_INPUT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fileview/file_view.h"
#include "input/byte_reader.h"
#include "input/chunks.h"
#include "input/input_name.h"

namespace zenkar {

class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  virtual ~Input() = default;

  // The input's size when it is known before reading (a mapped file, a disk or a volume read as a
  // stream, a process's address space up to its last readable range); none when only its end
  // tells (a pipe, a character device).
  virtual std::optional<std::uint64_t> KnownSize() const = 0;

  // The input cut into chunks, as `request` asks; taken once, and the source lives no longer
  // than the input.
  struct Span {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
  };
  struct ChunkRequest {
    std::uint64_t chunk_size = 0;  // positions a chunk holds at most
    // An input read into buffers of its own, or mapped a window at a time, uses up to this many.
    int buffers = 1;
    // What the walk's decisions need of the bytes, for an input whose chunks may stop short (a
    // read that fails, an input that makes the tool wait).
    DecisionRule rule;
    // Several threads walk the chunks: a stream is read on a thread of its own, so that reading
    // it does not hold up the thread that takes the chunks and writes the listing.
    bool several_threads = false;
  };
  struct Chunks {
    // Never null: an input that cannot be read ends its chunks with the system's code.
    std::unique_ptr<ChunkSource> source;
    // Threads the source runs for itself (a stream read ahead: one), so that the walks take no
    // more than the rest.
    int threads = 0;
    // Bytes that the walk reads in place and that another process may take away from under it
    // (a mapped file cut short): the walk runs under a FaultGuard over them. Empty when the
    // tool's own buffers hold the bytes.
    Span guarded;
    // The mapping whose walked pages may leave the tool's memory as the chunks are released
    // (they stay in the system's cache); null when there is none.
    const FileView* pages = nullptr;
  };
  virtual Chunks ChunksFor(const ChunkRequest& request) = 0;
};

// An opened input, or the system's code of the failed open.
struct OpenedInput {
  std::unique_ptr<Input> input;  // null when the open failed
  std::uint32_t error = 0;       // the system's code when it failed
  // The name is a socket's, which no system opens for reading; Linux's code for it (ENXIO) reads
  // "No such device or address", which would tell a user nothing.
  bool socket = false;
  // The name is a folder's, which Windows refuses with "Access denied", a reason that would send
  // a user to look for a permission that is not missing.
  bool folder = false;

  // Why the open failed, in words for the message.
  std::string Reason() const;
};

// Opens `name` (as the system holds it: UTF-16 on Windows) for reading and chooses how to read
// it. An empty name is refused with the code the system gives for a missing file, since no
// system opens a file by it. A FIFO waits here for its writer. An empty file opens as an input
// without bytes.
OpenedInput OpenInput(const NameChar* name);

// The inputs that every platform's OpenInput chooses among.
// A mapped file, walked in place, its holes passed over where the system tells them.
std::unique_ptr<Input> MakeMappedInput(std::unique_ptr<FileView> view);
// A file the system will not map whole (FileView::Attach), mapped a window at a time, its holes
// passed over: the mapped file's listing, in memory bounded by the windows, not the file.
std::unique_ptr<Input> MakeBoundedInput(std::unique_ptr<FileView> view);
// A stream read front to back into the tool's own buffers.
std::unique_ptr<Input> MakeStreamInput(std::unique_ptr<ByteReader> reader);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_INPUT_H_
