// sample_envelope: the per-column minimum, maximum and mean of sampledump's lines, for
// sampledump-plot. The work is in envelope.cpp, where the tests reach it.
#include <cstdio>

#include "envelope.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // Speed: behind sampledump, a larger pipe lets it write ahead while the lines before are
  // parsed, and the pair ran faster than with the default pipe. Blocks are read whole into
  // the program's own buffer; a stdio buffer would only copy them.
  sampledump::prepare_stdin();
  return envelope::envelope_main(argc, argv, stdin, stdout, stderr);
}
