// A run query: which channel, which condition past which bounds, with what hysteresis and least
// length; how a value starts and keeps a run; and the one check of a query as a caller gives
// it, with one wording, which the command line, the Python module and the page all call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sampledump {

enum class run_condition : std::uint8_t { above, below, outside };

struct run_query {
  int channel = 0;  // 0 to 2
  run_condition condition = run_condition::above;
  int threshold = 0;  // above and below
  int low = 0;        // outside: the interval low..high, low <= high
  int high = 0;
  int hysteresis = 0;  // at least 0
  std::uint64_t least_samples = 1;
};

// True when `value` starts a run of the query, and when it keeps one going.
constexpr bool starts_run(const run_query& q, int value) {
  switch (q.condition) {
    case run_condition::above: return value > q.threshold;
    case run_condition::below: return value < q.threshold;
    case run_condition::outside: return value < q.low || value > q.high;
  }
  return false;
}
constexpr bool keeps_run(const run_query& q, int value) {
  switch (q.condition) {
    case run_condition::above: return value > q.threshold - q.hysteresis;
    case run_condition::below: return value < q.threshold + q.hysteresis;
    case run_condition::outside:
      return value < q.low + q.hysteresis || value > q.high - q.hysteresis;
  }
  return false;
}

// How far past the threshold a value lies, for the peak: the farther the more extreme.
constexpr int extremity(const run_query& q, int value) {
  switch (q.condition) {
    case run_condition::above: return value;
    case run_condition::below: return -value;
    case run_condition::outside: return value < q.low ? q.low - value : value - q.high;
  }
  return 0;
}

// The condition as the reports name it: "above 100", "below -5", "outside -20:20".
std::string condition_text(const run_query& q);

// The largest threshold, bound or hysteresis a query takes, either way: far past any value a
// channel holds (offset plus sample, -256 to 254), and small enough that no sum of two
// overflows.
inline constexpr std::int64_t most_query_value = 1 << 20;

// A value that is not a whole number, where a caller reads one from text: refused as a value
// out of bounds is.
inline constexpr std::int64_t not_a_whole_number = INT64_MIN;

// A query as a caller gives it: each part given or not, each value unchecked.
struct query_request {
  std::optional<std::int64_t> channel;
  std::optional<std::int64_t> above;
  std::optional<std::int64_t> below;
  std::optional<std::pair<std::int64_t, std::int64_t>> outside;
  std::int64_t hysteresis = 0;
  std::int64_t least_samples = 1;
  // How many conditions were given, for a caller that may be given one kind twice (the command
  // line, option by option); -1: as many as are set above.
  int conditions = -1;
};

// The names a caller gives the parts by, for the messages.
struct query_names {
  std::string_view channel, above, below, outside, hysteresis, least_samples;
};
inline constexpr query_names option_names{"--channel", "--above",      "--below",
                                          "--outside", "--hysteresis", "--min-samples"};
inline constexpr query_names keyword_names{"channel", "above",      "below",
                                           "outside", "hysteresis", "min_samples"};

// Checks a query as given: one channel of three, exactly one condition, every value within
// its bounds. Returns an empty string and sets `out`, or the reason the query is refused, with
// the caller's names for its parts.
std::string check_query(const query_request& given, const query_names& names, run_query& out);

}  // namespace sampledump
