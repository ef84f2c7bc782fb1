// sample_envelope: the per-column minimum, maximum and mean of sampledump's lines, for
// plot-samples. The work is in envelope.cpp, where the tests reach it.
#include <cstdio>

#include "envelope.h"

#if defined(__linux__)
#include <fcntl.h>
#endif

int main(int argc, char** argv) {
#if defined(__linux__)
  // Speed: a 1 MiB pipe, where Linux gives 64 KiB, lets sampledump write ahead while the lines
  // before are parsed. Behind sampledump on the 200 MB mix recording, with other work on the
  // machine, the pair took 0.79 s and 1.11 s in two series of runs, against 0.98 s and 1.22 s
  // with the default pipe (medians). Standard input that is no pipe refuses it, harmlessly.
  fcntl(0, F_SETPIPE_SZ, 1 << 20);
#endif
  // Blocks are read whole into the program's own buffer; a stdio buffer would only copy them.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  return envelope::envelope_main(argc, argv, stdin, stdout, stderr);
}
