// Standard error as a console on Windows, through the console's own calls.
#include <windows.h>

#include <mutex>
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

bool WatchedWhileOutputRedirected() {
  return IsConsole(STD_ERROR_HANDLE) && !IsConsole(STD_OUTPUT_HANDLE);
}

// A console has no background jobs.
bool MayDrawOnTerminal() { return true; }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// The console's Ctrl-C, Ctrl-Break and close come on a thread of their own, which may wait for a
// line being written: the handler erases what is drawn and passes the event on, so that the
// system's own handler ends the tool as it would have. A closed pipe is a failed write on
// Windows, which ends the tool through its usual path, after the line is erased.
namespace {

std::mutex terminal_mutex;
std::size_t erase_columns = 0;  // under the mutex
bool ending = false;            // under the mutex: nothing is written any more

void WriteLocked(const std::string& text) {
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

BOOL WINAPI EraseThenEnd(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  const std::lock_guard<std::mutex> lock(terminal_mutex);
  if (erase_columns > 0) WriteLocked("\r" + std::string(erase_columns, ' ') + "\r");
  erase_columns = 0;
  ending = true;
  return FALSE;
}

}  // namespace

void WriteToTerminal(const std::string& text, std::size_t drawn) {
  static const bool armed = SetConsoleCtrlHandler(EraseThenEnd, TRUE) != 0;
  (void)armed;
  const std::lock_guard<std::mutex> lock(terminal_mutex);
  if (ending) return;
  WriteLocked(text);
  erase_columns = drawn;
}

}  // namespace zenkar
