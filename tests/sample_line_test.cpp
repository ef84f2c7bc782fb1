// The sample lines, checked against the standard formatted print over every value they show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sample_line.h"
#include "test_support.h"

namespace sampledump {
namespace {

struct captured {
  captured() { open_sink(out, testing::append_to_string, &text); }
  std::string done() {
    flush_sink(out);
    return text;
  }
  std::string text;
  line_sink out;
};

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
      captured c;
      print_values_line(c.out, state);
      ASSERT_EQ(c.done(), printed("%d\t%d\t%d\n", offset + sample, sample, offset));
    }
  }
}

TEST(SampleLine, ValuesLineExtremes) {
  decoder_state state;
  state.offset[0] = state.sample[0] = -128;
  state.offset[1] = state.sample[1] = 127;
  captured c;
  print_values_line(c.out, state);
  EXPECT_EQ(c.done(), "-256\t254\t0\n");
}

TEST(SampleLine, TimePrefixMatchesPrintfOverEveryTimeField) {
  for (int v = 0; v < 256; ++v) {
    decoder_state state;
    state.hour = static_cast<std::uint8_t>(v);
    state.minute = static_cast<std::uint8_t>(255 - v);
    state.second = static_cast<std::uint8_t>(v);
    state.subsecond = static_cast<std::uint32_t>(v);
    captured c;
    print_time_prefix(c.out, state);
    ASSERT_EQ(c.done(), printed("%02d:%02d:%02d.%04d\t", v, 255 - v, v, v));
  }
}

TEST(SampleLine, SubsecondMatchesPrintfAcrossDigitCounts) {
  std::string expected, text;
  captured c;
  decoder_state state;
  for (std::uint32_t v = 0; v <= 65534; ++v) {
    state.subsecond = v;
    print_time_prefix(c.out, state);
    expected += printed("00:00:00.%04u\t", v);
  }
  // Beyond anything an A record can give, but still printed in full.
  for (std::uint32_t v : {99999u, 100000u, 4294967295u}) {
    state.subsecond = v;
    print_time_prefix(c.out, state);
    expected += printed("00:00:00.%04u\t", v);
  }
  EXPECT_EQ(c.done(), expected);
}

TEST(SampleLine, UntimedPrefixIsTwoColonsAndATab) {
  captured c;
  print_untimed_prefix(c.out);
  EXPECT_EQ(c.done(), "::\t");
}

}  // namespace
}  // namespace sampledump
