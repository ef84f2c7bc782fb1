// What the parallel record pass does on each file named: its chunks, the chunks whose walks
// did not join or whose clock did not settle, and how far past each chunk's first byte the
// walks joined (median and worst), for bench/run and docs/performance.md.
//
//   pass_report [--threads N] [--chunk-size BYTES] FILE...
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "overview/overview_parallel.h"
#include "parallel/pass_options.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace sampledump;
  parallel_options parallel;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string error; take_pass_option(argc, argv, i, parallel, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "pass_report: %s\n", error.c_str());
        return 2;
      }
      continue;
    }
    input_file file;
    if (!open_input(file, argv[i])) {
      std::fprintf(stderr, "pass_report: %s: cannot open\n", argv[i]);
      status = 1;
      continue;
    }
    overview o;
    pass_report report;
    if (overview_file_parallel(file, o, {}, parallel, &report) != overview_status::complete)
      status = 1;
    close_input(file);
    std::vector<std::uint64_t> d = report.join_distances;
    std::sort(d.begin(), d.end());
    const std::uint64_t median = d.empty() ? 0 : d[d.size() / 2];
    const std::uint64_t worst = d.empty() ? 0 : d.back();
    std::printf("%s: %zu chunks, %zu unjoined, %zu unsettled, joins median %" PRIu64
                " worst %" PRIu64 " bytes, %" PRIu64 " bytes decoded again\n",
                argv[i], report.chunks, report.unjoined, report.unsettled, median, worst,
                report.decoded_again);
  }
  return status;
}
