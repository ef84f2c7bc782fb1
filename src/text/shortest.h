// A double in its shortest form: the fewest significant digits that read back as the same
// value, written fixed or with an exponent, whichever is shorter (fixed on a tie), exactly as
// std::to_chars(first, last, value) writes it. Where the standard library lacks that overload
// (emscripten's, for the page), the digits are found in whole numbers instead.
#pragma once

namespace sampledump {

// The most characters put_double writes.
inline constexpr int shortest_room = 32;

// Writes `value`, which is finite, at `at`; returns the end.
char* put_double(char* at, double value);

// The same without std::to_chars, which put_double calls where the library lacks it; here
// for the tests to hold it to std::to_chars's text.
char* put_double_by_digits(char* at, double value);

}  // namespace sampledump
