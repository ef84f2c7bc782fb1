// The overview alone, for bench/run: each file named on the command line read by overview_file
// with no envelope, its sample count printed so that nothing is left out as unused. What
// sampledump-info costs beyond it is its few lines of text.
#include <cinttypes>
#include <cstdio>

#include "overview/overview.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  int status = 0;
  sampledump::overview o;
  for (int i = 1; i < argc; ++i) {
    sampledump::input_file file;
    if (!sampledump::open_input(file, argv[i])) {
      std::fprintf(stderr, "overview: %s: cannot open\n", argv[i]);
      status = 1;
      continue;
    }
    if (sampledump::overview_file(sampledump::file_source(file), o) !=
        sampledump::overview_status::complete)
      status = 1;
    sampledump::close_input(file);
    std::printf("%" PRIu64 "\n", o.samples);
  }
  return status;
}
