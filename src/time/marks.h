// Timed samples as the reports show them: a timed sample's number and time, a time with its
// day, and a fault of the clock. Every program, the Python module and the page take these.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "time/day.h"
#include "time/timeline.h"

namespace sampledump {

// A timed sample: its number, its printed time, and the time since the recording's first
// timed sample (timeline.h). Sample 0 means none.
struct timed_mark {
  std::uint64_t sample = 0;
  clock_reading reading;
  time_units elapsed = 0;
};

// A timed sample's time with its day, from 1; day 0 means none.
struct dated_reading {
  std::int64_t day = 0;
  clock_reading reading;
};

// A step of the clock that timeline.h counts as a fault, at timed sample `sample`.
struct clock_fault {
  std::uint64_t sample = 0;
  clock_anomaly kind = clock_anomaly::none;
  time_units step = 0;  // from the timed sample before
  dated_reading time;   // the sample's own
};

// The longest text of a dated time: a day of 19 digits, '/', and the longest reading.
inline constexpr std::size_t longest_dated = 19 + 1 + longest_reading;

// The digits of 0 to 99, two each.
inline constexpr char two_digit_text[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

// Writes a dated time as every program, the Python module and the page print it,
// "D/HH:MM:SS.ffff": the day, then the reading as format_reading writes it (a tick past 65535
// gives five sub-second digits, as its line prints them). Writes nothing for day 0 (none);
// returns the end. Speed: two digits at a time from a table, with no call but the day's.
inline char* put_dated(char* at, const dated_reading& t) {
  if (t.day <= 0) return at;
  at = std::to_chars(at, at + 19, t.day).ptr;
  *at++ = '/';
  const auto field = [&](std::uint32_t v) {  // at least two digits
    if (v >= 100) {
      *at++ = static_cast<char>('0' + v / 100);
      v %= 100;
    }
    std::memcpy(at, two_digit_text + 2 * v, 2);
    at += 2;
  };
  field(t.reading.hour);
  *at++ = ':';
  field(t.reading.minute);
  *at++ = ':';
  field(t.reading.second);
  *at++ = '.';
  const std::uint32_t sub = t.reading.subsecond % 100000;  // an A record's is at most 65534
  if (sub >= 10000) *at++ = static_cast<char>('0' + sub / 10000);
  field(sub % 10000 / 100);
  field(sub % 100);
  return at;
}

// A timed sample's time with its day, on a recording whose first timed sample's time of day is
// `first` (day.h); none for none.
inline dated_reading dated_mark(const timed_mark& m, time_units first) {
  if (m.sample == 0) return {};
  return {day_of(time_line_position(first, m.elapsed)), m.reading};
}

// The place on the time line (day.h) of a timed sample's time with its day, as dated_mark and
// the clock's day (day_of_latest) gave it: the days stepped into before it, then its time of
// day, whose hours past 23 count in its day.
constexpr time_units place_of(const dated_reading& t) {
  const time_units time = time_of_day(t.reading);
  return (t.day - 1 - time / units_per_day) * units_per_day + time;
}

// The text of put_dated; empty for none.
inline std::string dated_text(const dated_reading& t) {
  char text[longest_dated];
  return std::string(text, put_dated(text, t));
}

}  // namespace sampledump
