// The dump loop.
#include "cli/dump.h"

#include "scan/record_printer.h"

namespace zenkar {

void RunDump(ScanState& state, RecordWriter& out) {
  while (state.pos < state.size) {
    state.kind = RunKind::None;
    state.length = 0;
    if (PassesStartTest(state.data[state.pos])) {
      // UTF-16 first: text such as "H\0e\0l\0" would otherwise come out as 8-bit pieces.
      if ((state.length = ScanUnicode(state)) != 0) {
        state.kind = RunKind::Unicode;
      } else if ((state.length = ScanAnsi(state)) != 0) {
        state.kind = RunKind::Ansi;
      }
    }
    switch (state.kind) {
      case RunKind::Unicode:
        PrintUnicode(state, state.length, out);
        break;
      case RunKind::Ansi:
        PrintAnsi(state, state.length, out);
        break;
      case RunKind::None:
        state.length = 1;
        break;
    }
    state.pos += state.length;
  }
}

}  // namespace zenkar
