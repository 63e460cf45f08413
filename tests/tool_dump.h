// The tool's listing of a buffer as text, as the tool makes it on one thread or through one given
// walk, for comparing with expected outputs and with the reference scanner (split_dump.h has the
// listing through chunks on several threads, or through a stream).
#ifndef ZENKAR_TESTS_TOOL_DUMP_H_
#define ZENKAR_TESTS_TOOL_DUMP_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dump/input_dump.h"
#include "dump/span_walk.h"
#include "scan/range_walk.h"
#include "split_dump.h"

namespace zenkar::testing {

// As the tool lists a file on one thread: in chunks of its own size, in order. With `regions`,
// holes are passed over as they are for a sparse file.
inline std::string ToolDump(const std::uint8_t* data, std::uint64_t size, Charset charset,
                            const DataRegions* regions = nullptr) {
  return ChunkedDump(data, size, charset, PlanDump(size, 1).chunk_size, 1, regions);
}

inline std::string ToolDump(const std::string& bytes, Charset charset) {
  return ToolDump(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), charset);
}

inline std::string Walked(WalkKind kind, const std::uint8_t* data, std::uint64_t size,
                          Charset charset) {
  ScanState state;
  state.data = data;
  state.size = size;
  state.charset = charset;
  StringRecordWriter out;
  const std::uint64_t end = WalkRange(kind, state, size, out);
  EXPECT_GE(end, size);
  return out.text();
}

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_TOOL_DUMP_H_
