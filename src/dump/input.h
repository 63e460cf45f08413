// The input named on the command line, opened the way it can be read: a regular file that the
// system maps is mapped and walked in place; anything else that opens for reading (a pipe or
// FIFO, /dev/stdin, a character or block device, a terminal, a file of size 0 as in /proc, a file
// the system refuses to map as in /sys) is read front to back as a stream. Each platform has its
// own implementation.
#ifndef ZENKAR_DUMP_INPUT_H_
#define ZENKAR_DUMP_INPUT_H_

#include <memory>

#include "dump/byte_reader.h"
#include "fileview/file_view.h"

namespace zenkar {

class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  // False if the name cannot be opened for reading, or names a directory; the system's code is
  // then in LastError. A FIFO waits here for its writer.
  bool Open(const char* name);

  // The mapped file; null when the input is read as a stream.
  const FileView* view() const { return mapped_ ? &view_ : nullptr; }
  // The stream; null when the input is mapped.
  ByteReader* stream() const { return reader_.get(); }

 private:
  FileView view_;
  bool mapped_ = false;
  std::unique_ptr<ByteReader> reader_;
};

// How many processors this process may run on (its affinity), at least 1.
int UsableProcessors();

}  // namespace zenkar

#endif  // ZENKAR_DUMP_INPUT_H_
