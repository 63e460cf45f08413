// The tool's entry function, kept apart from main() so that tests can drive it.
#ifndef ZENKAR_CLI_VO_DED_H_
#define ZENKAR_CLI_VO_DED_H_

namespace zenkar {

// Runs the whole tool on a command line (argv[0] included) and returns the exit status.
int VoDedMain(int argc, const char* const* argv);

}  // namespace zenkar

#endif  // ZENKAR_CLI_VO_DED_H_
