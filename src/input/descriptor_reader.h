// A stream read through a POSIX descriptor: a pipe, a FIFO, a device, a file the system will not
// map. POSIX builds only.
#ifndef ZENKAR_INPUT_DESCRIPTOR_READER_H_
#define ZENKAR_INPUT_DESCRIPTOR_READER_H_

#include <memory>

#include "input/byte_reader.h"

namespace zenkar {

// Reads `fd` front to back and closes it when done. A pipe is widened first where the system
// allows it.
std::unique_ptr<ByteReader> MakeDescriptorReader(int fd);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_DESCRIPTOR_READER_H_
