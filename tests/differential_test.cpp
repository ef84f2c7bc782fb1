// sampledump against the plain reference decoder on generated recordings: every profile,
// several seeds, files that cross the input block size and files cut at odd lengths, read in
// whole blocks and in odd-sized pieces, in memory and by the program through a pipe. Output
// bytes and status must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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
  const std::vector<std::string> profiles = testing::generator_profiles();
  ASSERT_FALSE(profiles.empty()) << "the generator has no profiles";
  for (const std::string& profile : profiles) {
    for (int seed : {1, 2, 3}) {
      const bytes full = testing::generate_recording(profile, seed, size);
      ASSERT_EQ(full.size(), size) << "the generator has no profile " << profile;
      for (std::size_t cut : cuts) {
        const bytes file(full.begin(), full.begin() + static_cast<long>(cut));
        const dump_result expected = testing::reference_bytes(file);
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

// The pieces a recorder might write: 1 byte to 16 KiB, spread evenly over the orders of
// magnitude so that cuts fall inside fields, records and blocks alike, and now and then one
// larger than the input block.
std::vector<std::size_t> random_pieces(std::size_t total, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::size_t> pieces;
  for (std::size_t left = total; left;) {
    const std::size_t least = std::size_t{1} << random() % 14;
    std::size_t piece = least + random() % least;
    if (random() % 50 == 0) piece = stream_block_size + random() % stream_block_size;
    pieces.push_back(std::min(left, piece));
    left -= pieces.back();
  }
  return pieces;
}

TEST(Differential, RecordingFedThroughAPipeInPiecesMatchesTheFile) {
  constexpr std::size_t size = 400 * 1024;  // three input block boundaries
  const std::string output = testing::write_temp_file({}, "piped.out");
  const std::vector<std::string> profiles = testing::generator_profiles();
  ASSERT_FALSE(profiles.empty()) << "the generator has no profiles";
  for (const std::string& profile : profiles) {
    const bytes full = testing::generate_recording(profile, 7, size);
    ASSERT_EQ(full.size(), size) << "the generator has no profile " << profile;
    // Ending on a record's end, and inside the last records.
    for (std::size_t cut : {size, size - 3, size - 13}) {
      const bytes file(full.begin(), full.begin() + static_cast<long>(cut));
      const auto where = std::string(profile) + " cut at " + std::to_string(cut);
      const dump_result expected = testing::reference_bytes(file);
      ASSERT_EQ(expected.status, 0) << where;
      const testing::run_result direct = testing::run_program({testing::write_temp_file(file)});
      ASSERT_EQ(direct.status, 0) << where;
      ASSERT_TRUE(direct.out == expected.out) << where << ": the file read directly";

      testing::live_program program = testing::start_program({"/dev/stdin"}, output);
      std::size_t at = 0;
      for (std::size_t piece : random_pieces(file.size(), cut)) {
        const bytes part(file.begin() + static_cast<long>(at),
                         file.begin() + static_cast<long>(at + piece));
        if (!testing::write_within(program.input, part, 60)) break;
        at += piece;
      }
      EXPECT_EQ(at, file.size()) << where << ": the program stopped taking input";
      EXPECT_EQ(testing::finish_program(program), 0) << where;
      ASSERT_TRUE(testing::read_file(output) == expected.out) << where << ": through a pipe";
    }
  }
}

}  // namespace
}  // namespace sampledump
