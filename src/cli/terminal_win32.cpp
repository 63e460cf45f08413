// Standard error as a console on Windows, through the console's own calls.
#include <windows.h>

#include <string>

#include "cli/terminal.h"

namespace zenkar {
namespace {

bool IsConsole(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

bool ErrorIsTerminalOutputIsNot() {
  return IsConsole(STD_ERROR_HANDLE) && !IsConsole(STD_OUTPUT_HANDLE);
}

// A console has no background jobs.
bool MayDrawOnTerminal() { return true; }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void WriteToTerminal(const std::string& text) {
  const std::wstring wide(text.begin(), text.end());  // ASCII
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const wchar_t* at = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(err, at, left, &written, nullptr) || written == 0) return;
    at += written;
    left -= written;
  }
}

// A closed pipe is a failed write on Windows, which ends the tool through its usual path, after
// the line is erased.
void EraseOnBrokenPipe(std::size_t) {}

}  // namespace zenkar
