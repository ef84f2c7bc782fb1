// A place in a recording as a person names it, the one grammar every program takes:
//
//   N                   sample N, counted from 1 in the order of sampledump's lines
//   [D/]HH:MM[:SS[.f]]  a time of day, with one to four digits of a second after the point
//                       (ten-thousandths, as the lines print them), on day D
//   +S[.f]              S seconds after the first timed sample
//
// Day 1 is the first timed sample's day, and days are counted by the day rule of timeline.h, as
// sampledump-info counts them. A time of day without a day is the first time the clock shows it
// at or after the first timed sample: on day 1 when it is not earlier than that sample's time of
// day, else on day 2. What an address resolves to is resolve.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "time/timeline.h"

namespace sampledump {

enum class address_kind : std::uint8_t { sample, time_of_day, elapsed };

struct address {
  address_kind kind = address_kind::sample;
  std::uint64_t sample = 0;  // sample: from 1
  std::int64_t day = 0;      // time_of_day: from 1, or 0 when none is given
  time_units time = 0;       // time_of_day: since midnight; elapsed: since the first timed sample
};

// The grammar and its rules as --help shows them, each line ending in a newline.
extern const char address_help[];

// Reads `text` as an address. On failure returns false and sets `error` to what is wrong and
// the grammar, ready to follow "PROGRAM: ".
bool parse_address(std::string_view text, address& out, std::string& error);

// The timeline position a timed sample has: days since day 1 (timeline::next_days) and its
// time of day, on one scale with an address's day and time.
constexpr time_units position_of(std::int64_t next_days, time_units time_of_day) {
  return next_days * units_per_day + time_of_day;
}

// Appends a timeline position as the messages print a place, "2/06:20:05.0066": the day, then
// the time of day with four decimals. A timed sample's own time is written by put_dated
// (time/marks.h), as its line prints it; either reads back as an address.
void append_place(std::string& out, time_units position);

// Appends an address as it would be written, in the shortest form that reads back the same.
void append_address(std::string& out, const address& a);

}  // namespace sampledump
