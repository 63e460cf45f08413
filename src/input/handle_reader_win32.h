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

// What a console's queue of input events promises a read of it. The queue holds every event
// (mouse moves, focus changes, key releases, Shift pressed alone), but a read returns only with
// characters: in line input, the console's default, once a line ends with Enter; otherwise once a
// key that gives a character is pressed.
struct ConsoleQueue {
  DWORD drop = 0;      // events at the front that can never give the read a character
  bool ready = false;  // whether a read would return at once
};

// For all `n` events queued, front first, in a console with or without line input. Key presses
// in line input are never dropped, even those without a character (arrows, F-keys): they edit
// the line the read will take.
ConsoleQueue ReadConsoleQueue(const INPUT_RECORD* events, DWORD n, bool line_input);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_HANDLE_READER_WIN32_H_
