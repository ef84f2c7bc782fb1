// sampledump: prints the samples of a KM01 recording as tab-separated lines.
#include "command.h"

int main(int argc, char** argv) { return sampledump::sampledump_main(argc, argv); }
