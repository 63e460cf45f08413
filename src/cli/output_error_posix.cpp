// A failed write to standard output on POSIX: errno says it all, EPIPE included.
#include <cerrno>

#include "cli/output_error.h"

namespace zenkar {

int FailedOutputError() { return errno != 0 ? errno : EIO; }

bool QuietWhenReaderGone() { return false; }

}  // namespace zenkar
