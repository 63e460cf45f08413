// UTF-16, the system's own text on Windows, to and from UTF-8, the text the tool keeps and
// prints when the output is no console: the one edge where text changes form, shared by the
// system's messages (fileview/) and the tool's own (cli/). Windows builds only.
#ifndef ZENKAR_TEXT_WIDE_TEXT_WIN32_H_
#define ZENKAR_TEXT_WIDE_TEXT_WIN32_H_

#include <windows.h>

#include <string>

namespace zenkar {

inline std::wstring Utf16(const std::string& utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  }
  return out;
}

// A lone half of a surrogate pair, which a name may hold, has no UTF-8 form: it becomes U+FFFD.
inline std::string Utf8(const std::wstring& utf16) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
  }
  return out;
}

}  // namespace zenkar

#endif  // ZENKAR_TEXT_WIDE_TEXT_WIN32_H_
