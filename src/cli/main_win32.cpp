// vo.ded on Windows: the arguments as the system holds them, in UTF-16, split by the C runtime's
// own rules (the wide entry point); the narrow one would pass every name through the ANSI code
// page and lose what it cannot hold.
#include "cli/vo_ded.h"

extern "C" int wmain(int argc, wchar_t** argv) { return zenkar::VoDedMain(argc, argv); }
