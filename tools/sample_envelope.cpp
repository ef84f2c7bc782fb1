// sample_envelope: the per-column minimum, maximum and mean of sampledump's lines, for
// sampledump-plot. The work is in envelope.cpp, where the tests reach it.
#include <cstdio>

#include "envelope.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // Blocks are read whole into the program's own buffer; and behind sampledump a larger pipe
  // lets it write ahead while the lines before are parsed.
  sampledump::prepare_stdin();
  return envelope::envelope_main(argc, argv, stdin, stdout, stderr);
}
