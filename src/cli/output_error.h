// What went wrong with a write to standard output, in the C runtime's terms.
#ifndef ZENKAR_CLI_OUTPUT_ERROR_H_
#define ZENKAR_CLI_OUTPUT_ERROR_H_

namespace zenkar {

// The errno of the write to standard output that just failed, with a reader that has gone away
// reported as EPIPE on every platform, so that the tool can end quietly on it.
int FailedOutputError();

}  // namespace zenkar

#endif  // ZENKAR_CLI_OUTPUT_ERROR_H_
