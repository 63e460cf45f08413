// libFuzzer target: the dump loop against the plain reference scanner on arbitrary bytes.
//
// The first byte picks the charset (its value modulo 3); the rest is the data. The data is placed
// so that its last byte is the last byte of a page with an unreadable page behind it, so any read
// past the end crashes at once. Every record line must equal the reference's, byte for byte; a
// difference aborts with the input and the first differing lines on standard error, and libFuzzer
// keeps the input as a crash-* file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cli/dump.h"
#include "guarded_buffer.h"
#include "reference_scan.h"

namespace {

using zenkar::Charset;
using zenkar::testing::GuardedBuffer;

// Inputs up to this size (scripts/fuzz.sh passes -max_len=8192) share one guarded area.
constexpr std::size_t kAreaSize = 64 * 1024;

const char* CharsetName(Charset charset) {
  switch (charset) {
    case Charset::Win1251:
      return "Win1251 (-r)";
    case Charset::Dos866:
      return "Dos866 (-d)";
    default:
      return "None";
  }
}

void PrintHex(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    std::fprintf(stderr, "%02X%s", data[i], (i % 32 == 31 || i + 1 == size) ? "\n" : " ");
  }
}

// The line of `text` that holds byte `at`, for showing where two listings part.
std::string LineAt(const std::string& text, std::size_t at) {
  if (at >= text.size()) return "(end of output)";
  const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = (begin == std::string::npos || at == 0) ? 0 : begin + 1;
  const std::size_t end = text.find('\n', at);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

[[noreturn]] void ReportDifference(Charset charset, const std::uint8_t* data, std::size_t size,
                                   const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::fprintf(stderr, "\nDIFFERENCE from the reference: charset %s, %zu data bytes\n",
               CharsetName(charset), size);
  if (size <= 512) {
    std::fprintf(stderr, "data:\n");
    PrintHex(data, size);
  }
  std::fprintf(stderr, "outputs part at byte %zu\n  dump:      %s\n  reference: %s\n", at,
               LineAt(got, at).c_str(), LineAt(want, at).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t input_size) {
  if (input_size == 0) return 0;
  const Charset charset = static_cast<Charset>(input[0] % 3);
  const std::size_t size = input_size - 1;

  // One guarded area for every input that fits, so that no input pays for mapping pages of its
  // own; a longer input gets a guarded buffer of its own.
  static const GuardedBuffer area(std::string(kAreaSize, '\0'));
  if (!area.ok()) std::abort();
  std::unique_ptr<GuardedBuffer> own;
  const std::uint8_t* data;
  if (size <= kAreaSize) {
    std::uint8_t* at = const_cast<std::uint8_t*>(area.data()) + (kAreaSize - size);
    if (size != 0) std::memcpy(at, input + 1, size);
    data = at;
  } else {
    own = std::make_unique<GuardedBuffer>(
        std::string(reinterpret_cast<const char*>(input) + 1, size));
    if (!own->ok()) std::abort();
    data = own->data();
  }

  zenkar::ScanState state;
  state.data = data;
  state.size = size;
  state.pos = 0;
  state.charset = charset;
  zenkar::StringRecordWriter out;
  zenkar::RunDump(state, out);

  const std::string want = zenkar::reference::Dump(data, size, charset);
  if (out.text() != want) ReportDifference(charset, data, size, out.text(), want);
  return 0;
}
