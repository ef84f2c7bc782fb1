// Where a timed sample stands on the recording's time line, and the day it falls on.
//
// The time line starts at 00:00 of day 1: a timed sample stands at the first timed sample's
// time of day plus its elapsed time (timeline.h), days counted in. Every program that shows a
// day asks this rule, so they all put a sample on the same day.
#pragma once

#include <cstdint>

#include "time/timeline.h"

namespace sampledump {

// The place on the time line of a timed sample `elapsed` after the first, whose time of day is
// `first`.
constexpr time_units time_line_position(time_units first, time_units elapsed) {
  return first + elapsed;
}

// The day, from 1, of a place on the time line. A time of day past 24:00 (hours are taken at
// face value) lies on a later day. The clock never takes a place before 00:00 of day 1, since a
// step back past midnight is the next day; such a place would count as day 1.
constexpr std::int64_t day_of(time_units position) {
  return position < 0 ? 1 : position / units_per_day + 1;
}

// The day of a timed sample, from the clock that has just taken it, as sampledump-info counts
// days: the days stepped into, and the days that an hour past 23 stands for.
constexpr std::int64_t day_of_latest(const timeline& t) {
  return t.next_days + 1 + t.last / units_per_day;
}

}  // namespace sampledump
