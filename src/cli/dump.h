// The dump loop: one walk over the data, one record line per run.
#ifndef ZENKAR_CLI_DUMP_H_
#define ZENKAR_CLI_DUMP_H_

#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

// Walks state.data from state.pos to state.size and prints every run. Runs never overlap: after
// a run the walk resumes at the byte that follows it.
void RunDump(ScanState& state, RecordWriter& out);

}  // namespace zenkar

#endif  // ZENKAR_CLI_DUMP_H_
