// vo.ded: lists the readable text inside any file.
#include "cli/vo_ded.h"

int main(int argc, char** argv) { return zenkar::VoDedMain(argc, argv); }
