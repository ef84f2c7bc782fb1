// Exact decimals: numbers worked out in whole numbers and printed without trailing zeros, the
// same on every platform, never printed from a floating-point value.
#pragma once

#include <cstdint>
#include <string>

namespace sampledump {

// Appends a count of ten-thousandths as seconds, "-12.05", with no trailing zeros after the
// point and no point for whole seconds.
void append_seconds(std::string& out, std::int64_t ten_thousandths);

// Appends sum / count rounded to six decimals, without trailing zeros; "0" for no count.
void append_mean(std::string& out, std::int64_t sum, std::uint64_t count);

// Appends the standard deviation of `count` values with this sum and sum of squares (of the
// population: the root of the mean square distance from the mean), and their root mean square,
// each rounded half up to six decimals without trailing zeros; "0" for no count.
void append_stddev(std::string& out, std::int64_t sum, std::uint64_t squares, std::uint64_t count);
void append_rms(std::string& out, std::uint64_t squares, std::uint64_t count);

}  // namespace sampledump
