#include "text/decimal.h"

#include <cmath>

namespace sampledump {

static void append_unsigned(std::string& out, std::uint64_t v) { out += std::to_string(v); }

void append_seconds(std::string& out, std::int64_t t) {
  constexpr std::uint64_t per_second = 10000;
  if (t < 0) out += '-';
  const std::uint64_t units =
      t < 0 ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
  append_unsigned(out, units / per_second);
  std::uint64_t fraction = units % per_second;
  if (fraction == 0) return;
  char digits[] = ".0000";
  for (int i = 4; i > 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
  std::size_t length = 5;
  while (digits[length - 1] == '0') --length;
  out.append(digits, length);
}

// Appends whole.fraction, the fraction in millionths, without trailing zeros.
static void append_millionths(std::string& out, std::uint64_t whole, std::uint64_t fraction) {
  append_unsigned(out, whole);
  if (fraction == 0) return;
  char digits[] = ".000000";
  for (int i = 6; i > 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
  std::size_t length = 7;
  while (digits[length - 1] == '0') --length;
  out.append(digits, length);
}

// Whole numbers past 64 bits, for the sums of squares times the count. GCC and Clang have them;
// __extension__ tells -Wpedantic so.
__extension__ typedef unsigned __int128 wide_unsigned;

// The square root of numerator / denominator (not 0), in millionths rounded half up. With x
// that quotient times 10^12, the root in millionths is sqrt(x), and it rounds to the largest m
// with (2m - 1)^2 <= 4x, so m = (t + 1) / 2 where t = floor(sqrt(floor(4x))): all in whole
// numbers, from a long division and an integer square root.
static std::uint64_t root_millionths(wide_unsigned numerator, wide_unsigned denominator) {
  std::uint64_t four_x = static_cast<std::uint64_t>(numerator / denominator);
  wide_unsigned rest = numerator % denominator;
  for (int factor : {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 4}) {
    rest *= static_cast<unsigned>(factor);
    four_x =
        four_x * static_cast<unsigned>(factor) + static_cast<std::uint64_t>(rest / denominator);
    rest %= denominator;
  }
  auto t = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(four_x)));
  while (t * t > four_x) --t;
  while ((t + 1) * (t + 1) <= four_x) ++t;
  return (t + 1) / 2;
}

static void append_root(std::string& out, wide_unsigned numerator, wide_unsigned denominator) {
  if (denominator == 0) {
    out += '0';
    return;
  }
  const std::uint64_t m = root_millionths(numerator, denominator);
  append_millionths(out, m / 1000000, m % 1000000);
}

void append_mean(std::string& out, std::int64_t sum, std::uint64_t count) {
  if (count == 0) {
    out += '0';
    return;
  }
  // Long division of |sum| by count to six decimals, rounded half away from zero.
  constexpr std::uint64_t scale = 1000000;
  const std::uint64_t magnitude =
      sum < 0 ? 0 - static_cast<std::uint64_t>(sum) : static_cast<std::uint64_t>(sum);
  std::uint64_t whole = magnitude / count;
  std::uint64_t rest = magnitude % count;
  std::uint64_t fraction = 0;
  for (std::uint64_t digit = 1; digit < scale; digit *= 10) {
    rest *= 10;
    fraction = fraction * 10 + rest / count;
    rest %= count;
  }
  if (rest >= count - rest) ++fraction;
  if (fraction == scale) {
    ++whole;
    fraction = 0;
  }
  if (sum < 0 && (whole || fraction)) out += '-';
  append_millionths(out, whole, fraction);
}

void append_stddev(std::string& out, std::int64_t sum_of, std::uint64_t squares,
                   std::uint64_t count) {
  // count * squares - sum^2, which is count^2 times the variance and never negative.
  const wide_unsigned sum = static_cast<wide_unsigned>(sum_of < 0 ? -sum_of : sum_of);
  append_root(out, wide_unsigned{count} * squares - sum * sum, wide_unsigned{count} * count);
}

void append_rms(std::string& out, std::uint64_t squares, std::uint64_t count) {
  append_root(out, squares, count);
}

}  // namespace sampledump
