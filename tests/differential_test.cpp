// sampledump against the plain reference decoder on generated recordings: every profile,
// several seeds, files that cross the input block size and files cut at odd lengths, read in
// whole blocks and in odd-sized pieces. Output bytes and status must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::dump_result;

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
  for (const char* profile : testing::generator_profiles) {
    for (int seed : {1, 2, 3}) {
      const bytes full = testing::generate_recording(profile, seed, size);
      ASSERT_EQ(full.size(), size) << "make_recording failed for " << profile;
      for (std::size_t cut : cuts) {
        const bytes file(full.begin(), full.begin() + static_cast<long>(cut));
        const dump_result expected = testing::reference_bytes(file);
        const auto where = std::string(profile) + " seed " + std::to_string(seed) +
                           " cut at " + std::to_string(cut);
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
