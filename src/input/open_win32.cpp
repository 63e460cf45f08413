// Opening an input on Windows: a file is mapped, as ever, and an empty one holds nothing to map.
// A name that cannot be mapped (a pipe, a console, a device) is refused with the system's own
// reason.
#include <windows.h>

#include "input/input.h"

namespace zenkar {

OpenedInput OpenInput(const char* name) {
  if (name == nullptr || name[0] == '\0') return {nullptr, FileNotFoundError()};
  auto view = std::make_unique<FileView>();
  LastError = 0;
  if (view->Open(name)) return {MakeMappedInput(std::move(view)), 0};
  // The view refuses an empty file with the code 0, as its contract has it: nothing to list.
  if (LastError == 0) return {MakeEmptyInput(), 0};
  return {nullptr, LastError};
}

}  // namespace zenkar
