// A helper for the end-to-end tests of the Windows build: serves bytes (a file's, an endless run,
// or its own input's) through a named pipe to a program it starts, and ends with that program's
// status.
//   pipe_feeder SOURCE PIPE PROGRAM ARGS...
// SOURCE is a file, "endless" for text without end, or "-" for the feeder's own standard input,
// passed on as it arrives (a test that writes a piece and waits for the program's output before
// the next sees what the program makes of a live stream). PIPE is the pipe's name
// (\\.\pipe\...); the program is started once the pipe exists, so it never finds it missing.
// A file's bytes go in pieces of many sizes, so that the reader meets short reads.
#include <windows.h>

#include <cwchar>
#include <string>
#include <thread>

namespace {

// Quoted as the C runtime splits a command line.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

bool WriteAll(HANDLE pipe, const char* data, DWORD n) {
  while (n > 0) {
    DWORD written = 0;
    if (!WriteFile(pipe, data, n, &written, nullptr)) return false;
    data += written;
    n -= written;
  }
  return true;
}

void Serve(HANDLE pipe, const wchar_t* source) {
  const BOOL connected = ConnectNamedPipe(pipe, nullptr);
  if (!connected && GetLastError() != ERROR_PIPE_CONNECTED) return;
  static const DWORD kPieces[] = {1, 4093, 7, 65536, 100000, 3, 1 << 20};
  if (std::wcscmp(source, L"endless") == 0) {
    // Until the reader goes.
    const std::string text = "endless text in a pipe\n";
    std::string block;
    while (block.size() < (1 << 16)) block += text;
    while (WriteAll(pipe, block.data(), static_cast<DWORD>(block.size()))) {
    }
  } else if (std::wcscmp(source, L"-") == 0) {
    // Each piece as soon as it comes, until the input ends.
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    static char buffer[1 << 16];
    for (DWORD got = 0; ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got != 0;) {
      if (!WriteAll(pipe, buffer, got)) break;
    }
  } else {
    const HANDLE file = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      static char buffer[1 << 20];
      for (unsigned i = 0;; ++i) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, kPieces[i % 7], &got, nullptr) || got == 0) break;
        if (!WriteAll(pipe, buffer, got)) break;
      }
      CloseHandle(file);
    }
  }
  FlushFileBuffers(pipe);
  DisconnectNamedPipe(pipe);
}

}  // namespace

extern "C" int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fwprintf(stderr, L"usage: pipe_feeder SOURCE PIPE PROGRAM ARGS...\n");
    return 125;
  }
  const HANDLE pipe = CreateNamedPipeW(argv[2], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                       1 << 16, 0, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    std::fwprintf(stderr, L"pipe_feeder: cannot make the pipe: %lu\n", GetLastError());
    return 125;
  }
  std::wstring command;
  for (int i = 3; i < argc; ++i) command += (i > 3 ? L" " : L"") + Quote(argv[i]);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fwprintf(stderr, L"pipe_feeder: cannot start the program: %lu\n", GetLastError());
    return 125;
  }
  // The server on a thread of its own: a program that never opens the pipe still ends the wait.
  std::thread server(Serve, pipe, argv[1]);
  server.detach();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  // The tool's own ending decides; a server still waiting for a reader is ended with the process.
  ExitProcess(status);
}
