// Opening an input on Windows, by its UTF-16 name, and choosing how to read it. A file is mapped,
// as ever, with read sharing only; anything else that opens for reading (a volume or a drive, a
// named pipe, NUL, a console, a file the system refuses to map for another reason) is read as a
// stream; a file too large to map whole is mapped a window at a time, its holes passed over.
#include "input/open_win32.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "input/handle_reader_win32.h"
#include "input/input.h"

namespace zenkar {
namespace {

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
  return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

// Names in the \\?\ form reach the file system untouched (no 260-character limit, no folding of
// '.', '..' or '/'), and \\.\ names a device: both pass as typed.
bool IsRawName(const std::wstring& name) {
  return StartsWith(name, L"\\\\?\\") || StartsWith(name, L"\\\\.\\");
}

}  // namespace

std::wstring NameToOpen(const wchar_t* name) {
  const std::wstring typed(name);
  if (IsRawName(typed)) return typed;
  // The limit counts the full name with its terminator, so a short relative name under a deep
  // working folder passes it too. Names within it go to the system as typed, as they always did.
  const DWORD n = GetFullPathNameW(name, 0, nullptr, nullptr);
  if (n <= MAX_PATH) return typed;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(name, n, full.data(), nullptr);
  if (got == 0 || got >= n) return typed;
  full.resize(got);
  // The full name has '.' and '..' resolved and '/' turned into '\', as the \\?\ form wants.
  if (IsRawName(full)) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

OpenedInput OpenInput(const wchar_t* name) {
  if (name == nullptr || name[0] == L'\0') return {nullptr, FileNotFoundError()};
  const std::wstring path = NameToOpen(name);
  // A volume or a drive as a whole (\\.\D:, \\.\PhysicalDrive0, \\?\Volume{...}): the system
  // keeps it open for writing, so it opens only with write sharing. Reading it raw is the point;
  // its bytes may move under the reader as they would under any disk tool.
  const bool whole_device = IsRawName(path) && path.find_first_of(L"\\/", 4) == std::wstring::npos;
  // A file keeps read sharing only: while it is open, and so while it is mapped, no one can open
  // it for writing, so it cannot shrink under the view (see FileView::Open).
  const DWORD share = whole_device ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    OpenedInput refused{nullptr, code};
    const DWORD attributes = GetFileAttributesW(path.c_str());
    refused.folder = code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return refused;
  }

  if (GetFileType(handle) == FILE_TYPE_DISK && !whole_device) {
    auto view = std::make_unique<FileView>();
    const Outcome mapped = view->Map(reinterpret_cast<std::intptr_t>(handle));
    if (mapped) return {MakeMappedInput(std::move(view)), 0};
    if (TooLargeToMap(mapped.error) && view->Attach(reinterpret_cast<std::intptr_t>(handle))) {
      return {MakeBoundedInput(std::move(view)), 0};
    }
    // Refused: an empty file (nothing to map, and a stream of it reads nothing), a handle that
    // reports no size, a file the system will not map. The handle is still the tool's.
  }
  return {MakeStreamInput(MakeHandleReader(handle)), 0};
}

}  // namespace zenkar
