// Names as the tool receives them (NameChar: bytes, or UTF-16 on Windows) made from UTF-8, and
// files and folders made and removed by such names, however long, for tests of opening by name.
#ifndef ZENKAR_TESTS_NATIVE_NAMES_H_
#define ZENKAR_TESTS_NATIVE_NAMES_H_

#include <cstdio>
#include <string>

#include "input/input_name.h"

#ifdef _WIN32
#include <windows.h>

#include "text/wide_text_win32.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zenkar::testing {

using NameString = std::basic_string<NameChar>;

#ifdef _WIN32
inline NameString NativeName(const std::string& utf8) { return Utf16(utf8); }

// The test's own files are made by their full \\?\ names, which no length limits.
inline std::wstring Unlimited(const std::string& utf8) {
  const std::wstring name = Utf16(utf8);
  std::wstring full(32768, L'\0');
  const DWORD n = GetFullPathNameW(name.c_str(), 32768, full.data(), nullptr);
  full.resize(n);
  return L"\\\\?\\" + full;
}

inline bool WriteNamed(const std::string& utf8, const std::string& bytes) {
  const HANDLE h = CreateFileW(Unlimited(utf8).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(h);
  return ok;
}
inline bool MakeFolder(const std::string& utf8) {
  return CreateDirectoryW(Unlimited(utf8).c_str(), nullptr) != 0;
}
inline void RemoveNamed(const std::string& utf8) { DeleteFileW(Unlimited(utf8).c_str()); }
inline void RemoveFolder(const std::string& utf8) { RemoveDirectoryW(Unlimited(utf8).c_str()); }
#else
inline NameString NativeName(const std::string& utf8) { return utf8; }

inline bool WriteNamed(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}
inline bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }
inline void RemoveNamed(const std::string& path) { unlink(path.c_str()); }
inline void RemoveFolder(const std::string& path) { rmdir(path.c_str()); }
#endif

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_NATIVE_NAMES_H_
