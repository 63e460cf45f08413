// The tool's entry function, kept apart from main() so that tests can drive it.
#ifndef ZENKAR_CLI_VO_DED_H_
#define ZENKAR_CLI_VO_DED_H_

#include "input/input_name.h"

namespace zenkar {

// Runs the whole tool on a command line (argv[0] included), its arguments as the system holds
// them, and returns the exit status.
int VoDedMain(int argc, const NameChar* const* argv);

}  // namespace zenkar

#endif  // ZENKAR_CLI_VO_DED_H_
