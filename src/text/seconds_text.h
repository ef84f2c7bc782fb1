// A count of seconds as the shortest decimal that reads back as the same double, exactly the
// text of std::to_chars(first, last, value), made without a general conversion wherever the
// value allows: the export's elapsed seconds, tens of millions of them a file.
#pragma once

#include <cstdint>

namespace sampledump {

// The room put_seconds needs: its text is at most 25 characters, and it may write up to
// seconds_room bytes past `at`.
inline constexpr int seconds_room = 64;

// Writes the finite `value` at `at`; returns the end. A value from 0.001 to 2^53 is written
// from its exact binary value in 128-bit integers, any other by text/shortest.h.
char* put_seconds(char* at, double value);

// Writes `units` ten-thousandths of a second, the double units / 10000, as put_seconds would:
// a timed sample's elapsed time, a difference of clock ticks, made from the integer's digits
// with no conversion of the double.
char* put_ten_thousandths(char* at, std::int64_t units);

}  // namespace sampledump
