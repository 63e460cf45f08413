// Messages on Windows. A name may hold any character, and no code page holds them all: on a
// console the line goes out through the console's own wide output, and anywhere else (a file, a
// pipe) as UTF-8, through the C runtime so that its text mode ends the line with CR LF as ever.
#include <windows.h>

#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/messages.h"
#include "text/wide_text_win32.h"

namespace zenkar {
namespace {

void WriteLine(const std::wstring& line) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err != nullptr && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode)) {
    const std::wstring text = line + L"\r\n";
    DWORD written = 0;
    if (WriteConsoleW(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return;
  }
  const std::string text = Utf8(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void ReportInputError(const wchar_t* name, const std::string& reason) {
  WriteLine(L"vo.ded: " + std::wstring(name) + L": " + Utf16(reason));
}

void ReportCommandLineError(const wchar_t* argument, const std::string& reason) {
  WriteLine(L"vo.ded: " + std::wstring(argument != nullptr ? argument : L"command line") + L": " +
            Utf16(reason));
}

// Windows names no file for standard input, so "-" gets the same line as any other name.
void ReportTakenAsFileName(const wchar_t* name) {
  WriteLine(L"vo.ded: " + std::wstring(name) + L": taken as a file name; " + Utf16(kUsageHint));
}

// Standard input has no name on Windows that the tool could be given instead.
bool StandardInputHoldsData() { return false; }

void ReportOutputError(const std::string& reason) {
  WriteLine(L"vo.ded: standard output: " + Utf16(reason));
}

}  // namespace zenkar
