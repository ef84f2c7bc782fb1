/*
 * Turns what a person types for a place in a recording into an address, and addresses and
 * time-line positions back into text. parse_address picks a reader by the form of the text; the
 * two readers of times eat their view from the front through take_digits and take_fraction, and
 * accept it only when nothing is left over. `out` is written only on success, `error` only on
 * failure, by refuse.
 */
#include "time/address.h"

#include <charconv>
#include <cstdio>

#include "time/day.h"

namespace sampledump {

const char address_help[] =
    "An address names a place in a recording:\n"
    "  N                   sample N, counted from 1 as sampledump prints them (5000000)\n"
    "  [D/]HH:MM[:SS[.f]]  a time of day on day D, with up to four decimals (2/06:20,\n"
    "                      06:20:30.5), or five as a line prints a tick past 65535\n"
    "                      (12:05:11.65534); without D, the first time the clock shows it\n"
    "  +S[.f]              seconds after the first timed sample (+3600)\n"
    "Day 1 is the first timed sample's day; days are counted as sampledump-info counts\n"
    "them. A start is the first timed sample at or after its time; an end is the sample\n"
    "before the first timed sample after the start that is later than its time, or the\n"
    "last sample. Both are included. man sampledump-addresses tells the rest.\n";

namespace {

// Both limits are tested before a value is scaled to ten-thousandths: 10^12 seconds make 10^16
// units, far below 2^63.
constexpr std::uint64_t most_days = 1000000;
constexpr std::uint64_t most_seconds = 1000000000000;  // about 31,700 years

// The shape of every address, for a message.
constexpr const char grammar[] =
    "an address is a sample number N from 1, a time of day [D/]HH:MM[:SS[.f]] with a day D "
    "from 1, or seconds after the first timed sample +S[.f]";

// Takes the digits at the front of `s`, at least `least` and at most `most` of them.
bool take_digits(std::string_view& s, std::size_t least, std::size_t most, std::uint64_t& value) {
  // `most` also guards the sum: the callers ask for 13 digits at most, which cannot overflow 64
  // bits. Digits past it stay in `s` for the caller to refuse. On failure `s` is unchanged, but
  // `value` is not.
  std::size_t n = 0;
  value = 0;
  while (n < s.size() && n < most && s[n] >= '0' && s[n] <= '9')
    value = value * 10 + static_cast<std::uint64_t>(s[n++] - '0');
  if (n < least) return false;
  s.remove_prefix(n);
  return true;
}

// Takes ".f", one to four digits, as ten-thousandths; nothing when `s` has no point. With
// `line_digits`, also five digits from 10000 to 65535, as a line prints the sub-second of a tick
// of 65536 or more: ten-thousandths too, so that "12:05:11.65534" is the time that line stands
// for (timeline.h).
bool take_fraction(std::string_view& s, time_units& units, bool line_digits = false) {
  units = 0;
  if (s.empty() || s.front() != '.') return true;
  s.remove_prefix(1);
  const std::size_t before = s.size();
  std::uint64_t digits = 0;
  if (!take_digits(s, 1, line_digits ? 5 : 4, digits)) return false;
  const std::size_t taken = before - s.size();
  if (taken == 5 && (digits < units_per_second || digits > most_subsecond_units)) return false;
  units = static_cast<time_units>(digits);
  // What a digit is worth depends on how many were typed: .5 is one digit, so 5 is multiplied by
  // ten three times to 5000, while .0066 stays 66 and five digits are units already.
  for (std::size_t n = taken; n < 4; ++n) units *= 10;
  return true;
}

// The error for `text`: why, then the grammar.
bool refuse(std::string& error, std::string_view text, const char* why) {
  error.clear();
  error += '\'';
  error += text;
  error += "': ";
  error += why;
  error += "; ";
  error += grammar;
  return false;
}

bool parse_elapsed(std::string_view text, std::string_view s, address& out, std::string& error) {
  std::uint64_t seconds = 0;
  time_units fraction = 0;
  if (!take_digits(s, 1, 13, seconds) || !take_fraction(s, fraction) || !s.empty())
    return refuse(error, text, "not an address");
  if (seconds > most_seconds) return refuse(error, text, "too many seconds");
  out = {address_kind::elapsed, 0, 0,
         static_cast<time_units>(seconds) * units_per_second + fraction};
  return true;
}

bool parse_time_of_day(std::string_view text, std::string_view s, address& out,
                       std::string& error) {
  std::uint64_t day = 0;
  if (const auto slash = s.find('/'); slash != std::string_view::npos) {
    std::string_view d = s.substr(0, slash);
    if (!take_digits(d, 1, 8, day) || !d.empty()) return refuse(error, text, "not an address");
    // Day 0 must be refused, since 0 in the address stands for no day given.
    if (day == 0) return refuse(error, text, "days count from 1, the first timed sample's day");
    if (day > most_days) return refuse(error, text, "too many days");
    s.remove_prefix(slash + 1);
  }
  std::uint64_t hour = 0, minute = 0, second = 0;
  time_units fraction = 0;
  if (!take_digits(s, 1, 2, hour) || s.empty() || s.front() != ':')
    return refuse(error, text, "not an address");
  s.remove_prefix(1);
  if (!take_digits(s, 2, 2, minute)) return refuse(error, text, "not an address");
  // A fraction is taken only after seconds, so 06:20.5 leaves .5 over and is refused below.
  if (!s.empty() && s.front() == ':') {
    s.remove_prefix(1);
    if (!take_digits(s, 2, 2, second) || !take_fraction(s, fraction, true))
      return refuse(error, text, "not an address");
  }
  if (!s.empty()) return refuse(error, text, "not an address");
  // The fraction is not held to one second here: 23:59:59.65534 passes and gives 864055534 units,
  // more than the 864000000 of a day. append_clock can write such a time back.
  if (hour > 23 || minute > 59 || second > 59)
    return refuse(error, text, "a time of day runs from 00:00 to 23:59:59.9999");
  const auto whole = static_cast<time_units>((hour * 60 + minute) * 60 + second);
  out = {address_kind::time_of_day, 0, static_cast<std::int64_t>(day),
         whole * units_per_second + fraction};
  return true;
}

}  // namespace

bool parse_address(std::string_view text, address& out, std::string& error) {
  if (text.empty()) return refuse(error, text, "an empty address");
  // The sign decides before the colon does, so +1:00 goes to parse_elapsed and fails on the colon.
  if (text.front() == '+') return parse_elapsed(text, text.substr(1), out, error);
  if (text.find(':') != std::string_view::npos) return parse_time_of_day(text, text, out, error);
  std::uint64_t sample = 0;
  const char* const end = text.data() + text.size();
  // from_chars stops at the first character that is no digit and reports a number past 64 bits, so
  // 12x and a number of thirty digits both fail the test below.
  const auto [stop, problem] = std::from_chars(text.data(), end, sample);
  if (text.front() < '0' || text.front() > '9' || problem != std::errc{} || stop != end)
    return refuse(error, text, "not an address");
  if (sample == 0) return refuse(error, text, "samples count from 1");
  out = {address_kind::sample, sample, 0, 0};
  return true;
}

namespace {

// "06:20:05.0066"; unless `always_decimals`, without the seconds and decimals that are zero. A
// time of day past 24:00, which only five sub-second digits give, is written with them again.
void append_clock(std::string& out, time_units tod, bool always_decimals) {
  // A time past midnight is written as 23:59:59 with all the rest as its fraction: 864055534 less
  // 863990000 leaves 65534, which take_fraction accepts. Carried into the hours it would read
  // 24:00, which the parser refuses.
  const time_units last_second = units_per_day - units_per_second;
  const bool past_midnight = tod >= units_per_day;
  const time_units seconds = (past_midnight ? last_second : tod) / units_per_second;
  const time_units fraction = past_midnight ? tod - last_second : tod % units_per_second;
  char text[48];
  int n = std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 3600),
                        static_cast<long long>(seconds / 60 % 60));
  if (always_decimals || seconds % 60 || fraction)
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ":%02lld",
                       static_cast<long long>(seconds % 60));
  // The zeros in front matter: 66 units must be written .0066, as .66 would read back as 6600.
  if (always_decimals || fraction)
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%04lld",
                       static_cast<long long>(fraction));
  out.append(text, static_cast<std::size_t>(n));
}

}  // namespace

// Position 1092050066 is one day of 864000000 units and 228050066 more, so it reads
// 2/06:20:05.0066.
void append_place(std::string& out, time_units position) {
  out += std::to_string(day_of(position));
  out += '/';
  append_clock(out, position % units_per_day, true);
}

void append_address(std::string& out, const address& a) {
  switch (a.kind) {
    case address_kind::sample: out += std::to_string(a.sample); break;
    case address_kind::time_of_day:
      if (a.day) out += std::to_string(a.day) + '/';
      append_clock(out, a.time, false);
      break;
    case address_kind::elapsed: {
      char text[32];
      const int n = std::snprintf(text, sizeof text, "+%lld",
                                  static_cast<long long>(a.time / units_per_second));
      out.append(text, static_cast<std::size_t>(n));
      if (const time_units fraction = a.time % units_per_second) {
        std::snprintf(text, sizeof text, ".%04lld", static_cast<long long>(fraction));
        out += text;
      }
      break;
    }
  }
}

}  // namespace sampledump
