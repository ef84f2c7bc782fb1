// Large generated recordings against the reference decoder: many input and output blocks,
// where the fuzzer's small inputs never reach a block boundary.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "record/format.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;

// A recording of `count` records of every kind with random bodies, stray bytes among them,
// and the last record cut short when `cut` is set.
bytes random_recording(unsigned seed, int count, bool cut) {
  static const unsigned char tags[] = {'A', 'A', 'A', 'a', 'a', 'a', 'C', 'G', 'g', 'R', 'r', 0};
  std::mt19937 random(seed);
  bytes file{'K', 'M', '0', '1'};
  for (int i = 0; i < count; ++i) {
    unsigned char tag = tags[random() % sizeof tags];
    if (tag == 0) tag = static_cast<unsigned char>(random());  // a stray byte, or a tag by chance
    file.push_back(tag);
    for (std::size_t k = body_length(tag); k > 0; --k)
      file.push_back(static_cast<unsigned char>(random()));
  }
  if (cut) file.resize(file.size() - 3);
  return file;
}

// The reference decoder's output and status on the same bytes.
testing::dump_result reference_bytes(const bytes& file) {
  std::FILE* in = fmemopen(const_cast<unsigned char*>(file.data()), file.size(), "rb");
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  const int status = reference_dump(in, out, "test.km01");
  std::fclose(in);
  std::fclose(out);
  testing::dump_result result{std::string(text, length), status};
  std::free(text);
  return result;
}

TEST(Differential, LargeRecordingsMatchTheReference) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const bytes file = random_recording(seed, 80000, seed == 3);
    ASSERT_GT(file.size(), 3 * stream_block_size);
    const auto ours = testing::dump_bytes(file);
    const auto theirs = reference_bytes(file);
    ASSERT_GT(ours.out.size(), 4 * sink_block_size) << "seed " << seed;
    EXPECT_TRUE(ours.out == theirs.out) << "seed " << seed;  // megabytes: no diff printed
    EXPECT_EQ(ours.status, theirs.status) << "seed " << seed;
  }
}

}  // namespace
}  // namespace sampledump
