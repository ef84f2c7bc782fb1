// sample_envelope: the per-column minimum, maximum and mean of sampledump's lines, for
// plot-samples. The work is in envelope.cpp, where the tests reach it.
#include <cstdio>

#include "envelope.h"

int main(int argc, char** argv) {
  // Blocks are read whole into the program's own buffer; a stdio buffer would only copy them.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  return envelope::envelope_main(argc, argv, stdin, stdout, stderr);
}
