// A failed write to standard output on Windows. The C runtime turns only some of the system's
// codes for a closed pipe into EPIPE; a pipe whose reader has gone (`vo.ded big.exe | more`, then
// quitting) may come back as EINVAL, so the system's own code decides.
#include <windows.h>

#include <cerrno>

#include "cli/output_error.h"

namespace zenkar {

int FailedOutputError() {
  switch (GetLastError()) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    default:
      return errno != 0 ? errno : EIO;
  }
}

bool QuietWhenReaderGone() { return true; }

}  // namespace zenkar
