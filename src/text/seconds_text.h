// A count of seconds as the shortest decimal that reads back as the same double, exactly the
// text of std::to_chars(first, last, value), made without a general conversion wherever the
// value allows: the export's elapsed seconds, tens of millions of them a file.
#pragma once

#include <cstdint>

namespace sampledump {

// The room put_seconds needs: its text is at most 25 characters, and it may write up to
// seconds_room bytes past `at`.
inline constexpr int seconds_room = 64;

// Writes the finite `value` at `at`; returns the end. A value that is a whole number of
// ten-thousandths (a timed sample's elapsed time: a difference of clock ticks) is written from
// that integer; any other from 0.001 to 2^53 from its exact binary value in 128-bit integers;
// the rest by text/shortest.h.
char* put_seconds(char* at, double value);

}  // namespace sampledump
