/*
 * Turns a query as a caller gave it into a run_query, or into a message saying why it is refused.
 * The first check that fails decides the message: the count of conditions, the channel, the
 * condition's values, then hysteresis and least length. Values stay 64-bit until their range is
 * checked, and are narrowed after that.
 */
#include "events/run_query.h"

namespace sampledump {

namespace {

// Copies the name into a string first, as two string_views do not join with +.
std::string named(std::string_view name, std::string_view rest) {
  std::string out(name);
  out += rest;
  return out;
}

bool within(std::int64_t v, std::int64_t least, std::int64_t most) {
  return v >= least && v <= most;
}

}  // namespace

std::string check_query(const query_request& given, const query_names& names, run_query& out) {
  const std::string bounds = " takes a whole number from -" + std::to_string(most_query_value) +
                             " to " + std::to_string(most_query_value);
  // A caller's own count shows a repeat the optionals cannot: two --above options leave one value
  // set, but a count of 2 is refused below.
  const int conditions = given.conditions >= 0 ? given.conditions
                                               : given.above.has_value() + given.below.has_value() +
                                                     given.outside.has_value();
  const std::string choices =
      named(names.above, ", ") + std::string(names.below) + " or " + std::string(names.outside);
  if (conditions > 1) return "one condition only: " + choices;
  if (!given.channel) return named("a condition needs ", names.channel);
  if (conditions == 0)
    return named(names.channel, " needs a condition (one condition: " + choices + ")");
  if (!within(*given.channel, 0, 2)) return named(names.channel, " takes 0, 1 or 2");
  // Filled apart from `out`, so a refused query leaves the caller's `out` as it was.
  run_query q;
  q.channel = static_cast<int>(*given.channel);
  if (given.outside) {
    const auto [low, high] = *given.outside;
    if (!within(low, -most_query_value, most_query_value) ||
        !within(high, -most_query_value, most_query_value) || low > high)
      return named(names.outside, " takes LO:HI, whole numbers from -" +
                                      std::to_string(most_query_value) + " to " +
                                      std::to_string(most_query_value) + ", LO <= HI");
    q.condition = run_condition::outside;
    q.low = static_cast<int>(low);
    q.high = static_cast<int>(high);
  } else {
    const bool above = given.above.has_value();
    const std::int64_t v = above ? *given.above : *given.below;
    // 1048576 passes and 1048577 is refused; not_a_whole_number, being INT64_MIN, fails here too.
    if (!within(v, -most_query_value, most_query_value))
      return named(above ? names.above : names.below, bounds);
    q.condition = above ? run_condition::above : run_condition::below;
    q.threshold = static_cast<int>(v);
  }
  if (!within(given.hysteresis, 0, most_query_value))
    return named(names.hysteresis,
                 " takes a whole number from 0 to " + std::to_string(most_query_value));
  // Must come before the cast to unsigned, which would turn -1 into a huge length.
  if (given.least_samples < 1)
    return named(names.least_samples, " takes a whole number, 1 or more");
  q.hysteresis = static_cast<int>(given.hysteresis);
  q.least_samples = static_cast<std::uint64_t>(given.least_samples);
  out = q;
  return "";
}

}  // namespace sampledump
