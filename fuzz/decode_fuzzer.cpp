// Differential fuzz target: sampledump's decoding path against the plain reference decoder.
//
// The input is the whole file, header included. Each input is decoded twice by both sides:
// once handed out in one piece, and once in small chunks with a read error part-way, so the
// block-boundary and read-error paths see every input too. The chunk size and the failing
// position come from the input's last two bytes, which the fuzzer mutates like any other.
// Any difference in output bytes or status prints both and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io_kit.h"

namespace {

using sampledump::testing::bytes;
using sampledump::testing::dump_result;
using sampledump::testing::piece_source;

// Prints a string with its control bytes escaped.
void print_escaped(const char* label, const std::string& text) {
  std::fprintf(stderr, "%s (%zu bytes): \"", label, text.size());
  for (unsigned char c : text) {
    if (c == '\n')
      std::fputs("\\n", stderr);
    else if (c == '\t')
      std::fputs("\\t", stderr);
    else if (c < 0x20 || c >= 0x7F)
      std::fprintf(stderr, "\\x%02x", c);
    else
      std::fputc(c, stderr);
  }
  std::fputs("\"\n", stderr);
}

// Runs both decoders on the same pieces; prints the difference and aborts if they disagree.
void compare(const bytes& file, std::size_t chunk, std::size_t fail_at) {
  piece_source ours_source{&file, chunk, fail_at};
  piece_source theirs_source{&file, chunk, fail_at};
  const dump_result ours =
      sampledump::testing::dump_source(sampledump::testing::pieces(ours_source), "fuzz.km01");
  const dump_result theirs = sampledump::testing::reference_file(
      sampledump::testing::piece_file(theirs_source), "fuzz.km01");
  if (ours.out == theirs.out && ours.status == theirs.status) return;
  std::size_t at = 0;
  while (at < ours.out.size() && at < theirs.out.size() && ours.out[at] == theirs.out[at]) ++at;
  if (fail_at == SIZE_MAX)
    std::fprintf(stderr, "decoders differ: chunk %zu, no read error\n", chunk);
  else
    std::fprintf(stderr, "decoders differ: chunk %zu, read error after %zu bytes\n", chunk,
                 fail_at);
  std::fprintf(stderr, "status: sampledump %d, reference %d; output differs at byte %zu\n",
               ours.status, theirs.status, at);
  print_escaped("sampledump", ours.out);
  print_escaped("reference ", theirs.out);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes file(data, data + size);
  compare(file, SIZE_MAX, SIZE_MAX);
  const std::size_t last = size ? data[size - 1] : 0;
  const std::size_t before_last = size > 1 ? data[size - 2] : 0;
  const std::size_t chunk = 1 + last % 16;
  const std::size_t fail_at = (before_last << 8 | last) % (size + 2);  // size + 1: no error
  compare(file, chunk, fail_at == size + 1 ? SIZE_MAX : fail_at);
  return 0;
}
