// sample_envelope: the per-column minimum, maximum and mean of sampledump's lines, for
// sampledump-plot. The work is in envelope.cpp, where the tests reach it.
#include <cstdio>

#include "envelope.h"
#include "pipe_buffer.h"

int main(int argc, char** argv) {
  // Speed: a 1 MiB pipe, where Linux gives 64 KiB, lets sampledump write ahead while the lines
  // before are parsed; behind sampledump, the pair ran faster than with the default pipe.
  sampledump::grow_pipe_buffer(0);
  // Blocks are read whole into the program's own buffer; a stdio buffer would only copy them.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  return envelope::envelope_main(argc, argv, stdin, stdout, stderr);
}
