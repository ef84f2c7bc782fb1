// sampledump against the plain reference decoder on generated recordings: every profile,
// several seeds, files that cross the input block size and files cut at odd lengths, read in
// whole blocks and in odd-sized pieces. Output bytes and status must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reference_decoder.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::dump_result;
using testing::generate;

// The reference decoder over bytes in memory.
dump_result reference_bytes(const bytes& file) {
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  bytes copy(file);
  copy.push_back(0);  // never read: gives an empty file a buffer to point at
  std::FILE* in = fmemopen(copy.data(), file.size(), "rb");
  const int status = reference_dump(in, out, "test.km01");
  std::fclose(in);
  std::fclose(out);
  dump_result result{std::string(text, length), status};
  std::free(text);
  return result;
}

// sampledump over the file read `chunk` bytes at a time, moving block ends inside records.
dump_result dump_chunked(const bytes& file, std::size_t chunk) {
  testing::piece_source source{&file, chunk};
  return testing::dump_source(testing::pieces(source));
}

TEST(Differential, GeneratedRecordingsMatchTheReference) {
  // 300 KiB: two input block boundaries, and output that spans several sink blocks.
  constexpr std::size_t size = 300 * 1024;
  const std::size_t cuts[] = {0,
                              3,
                              4,
                              5,
                              1001,
                              stream_block_size - 1,
                              stream_block_size + 7,
                              2 * stream_block_size + 13,
                              size - 11,
                              size - 1,
                              size};
  for (const char* profile : {"mix", "timed", "random"}) {
    for (int seed : {1, 2, 3}) {
      const bytes full = generate(profile, seed, size);
      ASSERT_EQ(full.size(), size) << "make_recording failed: " << MAKE_RECORDING;
      for (std::size_t cut : cuts) {
        const bytes file(full.begin(), full.begin() + static_cast<long>(cut));
        const dump_result expected = reference_bytes(file);
        const auto where = std::string(profile) + " seed " + std::to_string(seed) + " cut at " +
                           std::to_string(cut);
        const dump_result whole = testing::dump_bytes(file);
        ASSERT_EQ(whole.status, expected.status) << where;
        ASSERT_TRUE(whole.out == expected.out) << where;  // not printed: megabytes
        const dump_result pieces = dump_chunked(file, 4093);
        ASSERT_EQ(pieces.status, expected.status) << where << ", 4093-byte reads";
        ASSERT_TRUE(pieces.out == expected.out) << where << ", 4093-byte reads";
      }
    }
  }
}

}  // namespace
}  // namespace sampledump
