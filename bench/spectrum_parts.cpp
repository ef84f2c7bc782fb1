// The two parts of sampledump-spectrum's time, each alone, for bench/spectrum:
//
//   spectrum_parts loop FILE                  the row sink's record loop over the file, as
//                                             the spectrum reads it, and nothing else
//   spectrum_parts transforms SEGMENT COUNT   COUNT transforms of SEGMENT values by the same
//                                             library, on values that change between them
//
// Each prints a figure that depends on all it did, so that nothing is left out as unused.
#include <cinttypes>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "record/decoder_state.h"
#include "record/header.h"
#include "sinks/row_sink.h"
#include "spectrum/kiss_transform.h"

namespace {

using namespace sampledump;

int loop(const char* path) {
  input_file file;
  if (!open_input(file, path)) return 1;
  std::unique_ptr<byte_stream> in(new byte_stream);
  open_stream(*in, file_source(file));
  if (!accept_header(*in)) return 1;
  decoder_state state;
  std::vector<sample_row> rows(4096);
  std::int64_t sum = 0;
  std::uint64_t samples = 0;
  for (;;) {
    row_sink sink{rows.data(), rows.size(), 0};
    const int status = fill_rows(*in, state, sink);
    for (std::size_t i = 0; i < sink.len; ++i) sum += rows[i].v0 + rows[i].v1 + rows[i].v2;
    samples += sink.len;
    if (status != 0 || in->eof || sink.len < rows.size()) break;
  }
  close_input(file);
  std::printf("%" PRIu64 " samples, sum %" PRId64 "\n", samples, sum);
  return 0;
}

int transforms(std::size_t segment, std::uint64_t count) {
  const auto transform = make_kiss_transform(segment);
  if (!transform) return 1;
  // Sixteen inputs made first, taken in turn: the transforms alone are timed.
  constexpr std::size_t inputs = 16;
  std::vector<float> in(inputs * segment);
  for (std::size_t j = 0; j < in.size(); ++j) in[j] = static_cast<float>(j * 7 % 61) - 30;
  std::vector<std::complex<float>> out(segment / 2 + 1);
  double total = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    transform->forward(in.data() + k % inputs * segment, out.data());
    total += std::norm(out[k % out.size()]);
  }
  std::printf("%" PRIu64 " transforms, %g\n", count, total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "loop") == 0) return loop(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "transforms") == 0)
    return transforms(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
  std::fprintf(stderr, "usage: spectrum_parts loop FILE | transforms SEGMENT COUNT\n");
  return 2;
}
