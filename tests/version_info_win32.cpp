// Prints the version resource of a Windows program as the system reads it (GetFileVersionInfoW,
// the call behind the file's Properties and every tool that shows a version), one NAME=VALUE
// line each: the fixed file version, then the strings of the resource's first translation.
// Usage: version_info FILE; status 1 when the file has no well-formed resource.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

int Fail(const char* what) {
  std::fprintf(stderr, "version_info: %s (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

extern "C" int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_info FILE\n");
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) return Fail("no version resource");
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, data.data())) return Fail("unreadable resource");

  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    return Fail("no fixed file information");
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  if (fixed->dwSignature != VS_FFI_SIGNATURE) return Fail("a bad fixed file information");
  std::printf("FixedFileVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
              LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
              LOWORD(fixed->dwFileVersionLS));

  struct Translation {
    WORD language;
    WORD code_page;
  };
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
      length < sizeof(Translation)) {
    return Fail("no translation");
  }
  const auto* translation = static_cast<const Translation*>(value);
  for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription",
                              L"LegalCopyright", L"CompanyName", L"OriginalFilename"}) {
    wchar_t path[128];
    std::swprintf(path, sizeof path / sizeof *path, L"\\StringFileInfo\\%04x%04x\\%ls",
                  translation->language, translation->code_page, name);
    if (!VerQueryValueW(data.data(), path, &value, &length) || length == 0) {
      std::printf("%s missing\n", Utf8(name).c_str());
      continue;
    }
    std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(static_cast<const wchar_t*>(value)).c_str());
  }
  return 0;
}
