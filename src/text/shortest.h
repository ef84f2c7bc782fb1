// The shortest decimal that reads back as the same double, as std::to_chars(first, last, v)
// writes it: the fewest significant digits, the nearest of them to the value, in fixed or
// scientific notation, whichever is shorter (fixed on a tie), an exponent of two digits at
// least. Where the standard library has no floating-point to_chars (the page's WebAssembly
// build), the same text is made from the digits printf rounds to.
#pragma once

#include <cstddef>

namespace sampledump {

// The most a shortest decimal takes: "-1.2345678901234567e-308".
inline constexpr std::size_t longest_shortest = 24;

// Writes the shortest decimal of a finite `v` at `at` (longest_shortest bytes of room);
// returns its end.
char* put_shortest(char* at, double v);

// The same text from printf's digits, on any platform: what put_shortest falls back on.
char* put_shortest_portable(char* at, double v);

}  // namespace sampledump
