// A stream of bytes read front to back: a pipe, a FIFO, a device, a file the system will not map.
#ifndef ZENKAR_INPUT_BYTE_READER_H_
#define ZENKAR_INPUT_BYTE_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zenkar {

struct ReadResult {
  std::size_t bytes = 0;  // bytes read; 0 with no error: the end of the input
  int error = 0;          // the system's code of a failed read (errno), 0 if none
};

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads at most n bytes into buf, at least one unless the input has ended or the read failed.
  virtual ReadResult Read(std::uint8_t* buf, std::size_t n) = 0;
  // Whether a Read now would wait for bytes that have not arrived yet (a pipe whose writer is
  // slow, a terminal, a serial line), so that what is already settled should be handed over
  // first. False where the reader cannot tell, or never waits for long (a file, a disk).
  virtual bool WouldWait() { return false; }
  // The bytes the stream holds, where the system tells before it is read (a disk, a volume);
  // none for a pipe, a terminal, or anything whose end only a read can tell.
  virtual std::optional<std::uint64_t> Size() const { return std::nullopt; }
};

}  // namespace zenkar

#endif  // ZENKAR_INPUT_BYTE_READER_H_
