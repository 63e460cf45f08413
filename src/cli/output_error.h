// What went wrong with a write to standard output, in the C runtime's terms.
#ifndef ZENKAR_CLI_OUTPUT_ERROR_H_
#define ZENKAR_CLI_OUTPUT_ERROR_H_

namespace zenkar {

// The errno of the write to standard output that just failed, with a reader that has gone away
// reported as EPIPE on every platform, so that the tool can end quietly on it.
int FailedOutputError();

// Whether a reader that has gone away (EPIPE) ends the tool without a word. On Windows that is
// how `vo.ded big.exe | more` ends when the reader quits, as with any console tool. On POSIX the
// tool gets here only where SIGPIPE is ignored, since by default the signal ends it: then
// without a word the status alone would not say why the listing stopped.
bool QuietWhenReaderGone();

}  // namespace zenkar

#endif  // ZENKAR_CLI_OUTPUT_ERROR_H_
