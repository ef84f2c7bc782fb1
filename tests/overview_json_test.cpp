// The JSON text of an overview: names of any bytes as valid JSON strings, and exact numbers.
// The keys and values of whole files are checked end to end by info_test.sh, which parses
// them.
#include "overview/overview_json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace sampledump {
namespace {

std::string json_string(std::string_view bytes) {
  std::string out;
  append_json_string(out, bytes);
  return out;
}

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsValidUtf8) {
  struct {
    std::string_view bytes;
    std::string_view json;
  } const cases[] = {
      {"plain.km01", R"("plain.km01")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\rec", R"("C:\\rec")"},
      {"a\tb\nc\rd\be\ff", R"("a\tb\nc\rd\be\ff")"},
      {std::string_view("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"/", R"("/")"},
      // Valid UTF-8 of two, three and four bytes passes as it is.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\""},
      // Bytes that are not UTF-8 become the characters of their values, one each.
      {"caf\xe9", R"("caf\u00e9")"},
      {"\xff\xfe", R"("\u00ff\u00fe")"},
      {"\x80x", R"("\u0080x")"},                              // a continuation byte alone
      {"\xc0\xaf", R"("\u00c0\u00af")"},                      // an overlong '/'
      {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // past U+10FFFF
      {"\xe2\x82", R"("\u00e2\u0082")"},                      // cut short by the end
      {"\xe2\x82x", R"("\u00e2\u0082x")"},                    // cut short by another character
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_string(c.bytes), c.json) << "for the bytes of " << c.json;
}

TEST(DisplayName, PlainWhenNothingNeedsEscapingElseTheJsonString) {
  std::string out;
  append_display_name(out, "caf\xc3\xa9.km01");
  EXPECT_EQ(out, "caf\xc3\xa9.km01");
  out.clear();
  append_display_name(out, "two\nlines");
  EXPECT_EQ(out, R"("two\nlines")");
}

TEST(JsonNumbers, SecondsAreExactWithoutTrailingZeros) {
  struct {
    time_units units;
    std::string_view text;
  } const cases[] = {
      {0, "0"},
      {1, "0.0001"},
      {5000, "0.5"},
      {12345, "1.2345"},
      {3002500, "300.25"},
      {-17500, "-1.75"},
      {-1, "-0.0001"},
      {units_per_day, "86400"},
      {1997002500, "199700.25"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_seconds(out, c.units);
    EXPECT_EQ(out, c.text) << c.units << " units";
  }
}

TEST(JsonNumbers, MeansAreRoundedToSixDecimals) {
  struct {
    std::int64_t sum;
    std::uint64_t count;
    std::string_view text;
  } const cases[] = {
      {0, 0, "0"},
      {10, 4, "2.5"},
      {-10, 4, "-2.5"},
      {1, 3, "0.333333"},
      {2, 3, "0.666667"},
      {-2, 3, "-0.666667"},
      {1, 2000000, "0.000001"},  // half of the last place rounds up
      {1, 2000001, "0"},         // below half rounds down, and is never "-0"
      {-1, 2000001, "0"},
      {1999999, 2000000, "1"},  // 0.9999995 carries into the whole part
      {-254LL * 4000000000LL, 4000000000ULL, "-254"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_mean(out, c.sum, c.count);
    EXPECT_EQ(out, c.text) << c.sum << " / " << c.count;
  }
}

TEST(JsonNumbers, StandardDeviationsAndRootMeanSquaresAreExact) {
  struct {
    std::uint64_t count;
    std::int64_t sum;
    std::uint64_t squares;
    std::string_view stddev;
    std::string_view rms;
  } const cases[] = {
      {0, 0, 0, "0", "0"},
      {2, 7, 25, "0.5", "3.535534"},                          // 3 and 4
      {3, -9, 27, "0", "3"},                                  // -3 three times
      {2, -2, 130052, "255", "255.001961"},                   // -256 and 254, the widest values
      {1ULL << 40, 254LL << 40, 64516ULL << 40, "0", "254"},  // past 64 bits in between
      {4000000000000, 0, 1, "0.000001", "0.000001"},          // half of the last place rounds up
      {4000000000001, 0, 1, "0", "0"},                        // below half rounds down
      {100000000000000, 0, 99999900000025, "1", "1"},         // 0.9999995 carries
  };
  for (const auto& c : cases) {
    const channel_stats stats{-256, 254, c.sum, c.squares};
    std::string stddev, rms;
    append_stddev(stddev, stats, c.count);
    append_rms(rms, stats, c.count);
    EXPECT_EQ(stddev, c.stddev) << c.count << " samples, sum " << c.sum << ", squares "
                                << c.squares;
    EXPECT_EQ(rms, c.rms) << c.count << " samples, sum " << c.sum << ", squares " << c.squares;
  }
}

}  // namespace
}  // namespace sampledump
