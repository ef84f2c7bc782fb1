// The sample lines, checked against the standard formatted print over every value they show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sinks/sample_line.h"
#include "test_support.h"

namespace sampledump {
namespace {

// The text a line writer puts at the start of a buffer with a line's room behind it.
template <typename Write>
std::string written(Write write) {
  char block[2 * line_room];
  return std::string(block, write(block));
}

std::string printed(const char* format, auto... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

TEST(SampleLine, ValuesLineMatchesPrintfOverEverySum) {
  for (int offset = -128; offset <= 127; offset += 1) {
    for (int sample : {-128, -1, 0, 1, 127}) {
      decoder_state state;
      state.offset[0] = static_cast<std::int8_t>(offset);
      state.sample[0] = static_cast<std::int8_t>(sample);
      state.offset[1] = static_cast<std::int8_t>(sample);
      state.sample[2] = static_cast<std::int8_t>(offset);
      ASSERT_EQ(written([&](char* at) { return print_values_line(at, state); }),
                printed("%d\t%d\t%d\n", offset + sample, sample, offset));
    }
  }
}

TEST(SampleLine, ValuesLineExtremes) {
  decoder_state state;
  state.offset[0] = state.sample[0] = -128;
  state.offset[1] = state.sample[1] = 127;
  EXPECT_EQ(written([&](char* at) { return print_values_line(at, state); }), "-256\t254\t0\n");
}

TEST(SampleLine, TimePrefixMatchesPrintfOverEveryTimeField) {
  for (int v = 0; v < 256; ++v) {
    decoder_state state;
    state.hour = static_cast<std::uint8_t>(v);
    state.minute = static_cast<std::uint8_t>(255 - v);
    state.second = static_cast<std::uint8_t>(v);
    state.subsecond = static_cast<std::uint32_t>(v);
    ASSERT_EQ(written([&](char* at) { return print_time_prefix(at, state); }),
              printed("%02d:%02d:%02d.%04d\t", v, 255 - v, v, v));
  }
}

TEST(SampleLine, SubsecondMatchesPrintfAcrossDigitCounts) {
  decoder_state state;
  const auto prefix = [&](char* at) { return print_time_prefix(at, state); };
  for (std::uint32_t v = 0; v <= 65534; ++v) {
    state.subsecond = v;
    ASSERT_EQ(written(prefix), printed("00:00:00.%04u\t", v));
  }
  // Beyond anything an A record can give, but still printed in full.
  for (std::uint32_t v : {99999u, 100000u, 4294967295u}) {
    state.subsecond = v;
    EXPECT_EQ(written(prefix), printed("00:00:00.%04u\t", v));
  }
}

TEST(SampleLine, UntimedPrefixIsTwoColonsAndATab) {
  EXPECT_EQ(written(print_untimed_prefix), "::\t");
}

}  // namespace
}  // namespace sampledump
