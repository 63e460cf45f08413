// A stream read through a Windows handle with ReadFile: a named or anonymous pipe, a console, a
// volume or a drive, NUL, a file the system will not map. Windows builds only.
#ifndef ZENKAR_INPUT_HANDLE_READER_WIN32_H_
#define ZENKAR_INPUT_HANDLE_READER_WIN32_H_

#include <windows.h>

#include <memory>

#include "input/byte_reader.h"

namespace zenkar {

// Reads `handle` front to back and closes it when done. A disk (a volume, a drive, a file) is
// read in whole sectors into page-aligned memory, as a raw volume demands; anything else as it
// comes.
std::unique_ptr<ByteReader> MakeHandleReader(HANDLE handle);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_HANDLE_READER_WIN32_H_
