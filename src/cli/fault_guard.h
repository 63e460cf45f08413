// Keeps the tool alive when the file under a mapping is cut short by another process while it is
// read. Nothing stops another program from truncating a file that this one has mapped; touching a
// page of the mapping that now lies past the file's end raises SIGBUS, which would kill the tool
// in the middle of a line. The guard turns that fault into an early, orderly end of the walk.
#ifndef ZENKAR_CLI_FAULT_GUARD_H_
#define ZENKAR_CLI_FAULT_GUARD_H_

#include <cstdint>
#include <functional>

namespace zenkar {

// Runs `body`, which reads the mapped bytes [data, data + size). True if it ran to its end; false
// if a read of those bytes faulted, in which case `body` was abandoned at the faulting read: no
// destructor of its locals ran, so it must own nothing that needs one (the dump loop does not),
// and whatever it was writing may hold an unfinished record. A fault anywhere else is left to
// the handler that was there before, as if the guard were not installed.
//
// The cost is one handler install per call; the reads themselves run unchanged.
bool RunGuarded(const std::uint8_t* data, std::uint64_t size, const std::function<void()>& body);

}  // namespace zenkar

#endif  // ZENKAR_CLI_FAULT_GUARD_H_
