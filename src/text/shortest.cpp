#include "text/shortest.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sampledump {

namespace {

char* put_exponent(char* at, int exponent) {
  *at++ = 'e';
  *at++ = exponent < 0 ? '-' : '+';
  const int e = exponent < 0 ? -exponent : exponent;
  if (e >= 100) *at++ = static_cast<char>('0' + e / 100);
  *at++ = static_cast<char>('0' + e / 10 % 10);
  *at++ = static_cast<char>('0' + e % 10);
  return at;
}

// The shortest digits of `value` and its decimal exponent, in whole numbers: value = m 2^e
// with m of 53 bits, and the values that read back as it lie between the midpoints to its
// neighbours, in units of 2^(e - 2) (a quarter below a power of two, where the neighbour below
// is nearer), both ends included when m is even, as reading rounds ties to even. The fewest
// decimals k with a whole number c over 10^k between them gives the fewest digits; of those
// c, the nearest to the value (ties to the even one), as std::to_chars picks it. Only from
// 0.001 to 2^53, where 4 m 10^k stays within 128 bits for every k needed; false elsewhere.
bool whole_digits(double value, char* digits, int& count, int& exponent) {
  if (!(value >= 1e-3 && value < 0x1p53)) return false;
  __extension__ typedef unsigned __int128 wide;
  int binary = 0;
  const auto m = static_cast<std::uint64_t>(std::ldexp(std::frexp(value, &binary), 53));
  const int shift = 2 - (binary - 53);  // the units' 2^(e - 2) is 1 / 2^shift
  const bool inclusive = m % 2 == 0;
  const wide centre = wide{m} * 4;
  const wide upper = centre + 2;
  const wide lower = centre - (m == (std::uint64_t{1} << 52) ? 1 : 2);
  const wide one = wide{1} << shift;
  wide power = 1;
  for (int k = 0; k <= 20; ++k, power *= 10) {
    const wide high_scaled = upper * power;
    const wide low_scaled = lower * power;
    wide high = high_scaled >> shift;
    if (!inclusive && (high << shift) == high_scaled) --high;
    wide low = (low_scaled + one - 1) >> shift;
    if (!inclusive && (low << shift) == low_scaled) ++low;
    if (low > high) continue;
    // The nearest whole number to value 10^k, ties to even, within [low, high].
    const wide exact = centre * power;
    wide c = exact >> shift;
    const wide rest = exact - (c << shift);
    const wide half = one >> 1;
    if (rest > half || (rest == half && c % 2 == 1)) ++c;
    c = c < low ? low : c > high ? high : c;
    char reversed[40];
    int length = 0;
    for (auto n = static_cast<std::uint64_t>(c); n; n /= 10)
      reversed[length++] = static_cast<char>('0' + n % 10);
    if (length == 0) return false;
    int zeros = 0;
    while (reversed[zeros] == '0') ++zeros;
    count = length - zeros;
    for (int i = 0; i < count; ++i) digits[i] = reversed[length - 1 - i];
    exponent = length - 1 - k;
    return true;
  }
  return false;
}

// The same by printf and strtod: the fewest digits d.ddd that read back as the value. printf
// rounds correctly, so the first that does is the nearest of the shortest.
void printed_digits(double value, char* digits, int& count, int& exponent) {
  char scientific[shortest_room];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(scientific, sizeof scientific, "%.*e", precision - 1, value);
    if (std::strtod(scientific, nullptr) == value) break;
  }
  count = 0;
  const char* p = scientific;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  exponent = std::atoi(p + 1);
}

}  // namespace

char* put_double_by_digits(char* at, double value) {
  if (std::signbit(value)) *at++ = '-';
  value = std::fabs(value);
  if (value == 0) {
    *at++ = '0';
    return at;
  }
  char digits[20];
  int count = 0;
  int exponent = 0;
  if (!whole_digits(value, digits, count, exponent)) printed_digits(value, digits, count, exponent);
  // Fixed: the digits with the point moved by the exponent, zeros filling in.
  const int fixed_length =
      exponent >= 0 ? (count > exponent + 1 ? count + 1 : exponent + 1) : count + 1 - exponent;
  const int scientific_length =
      count + (count > 1 ? 1 : 0) + 2 + (std::abs(exponent) >= 100 ? 3 : 2);
  if (scientific_length < fixed_length) {
    *at++ = digits[0];
    if (count > 1) {
      *at++ = '.';
      std::memcpy(at, digits + 1, static_cast<std::size_t>(count - 1));
      at += count - 1;
    }
    return put_exponent(at, exponent);
  }
  if (exponent < 0) {
    *at++ = '0';
    *at++ = '.';
    for (int k = 1; k < -exponent; ++k) *at++ = '0';
    std::memcpy(at, digits, static_cast<std::size_t>(count));
    return at + count;
  }
  // A whole number's digits past the shortest ones are its own, not zeros, as std::to_chars
  // writes them.
  if (exponent + 1 > count) {
    if (value >= 0x1p63) return at + std::snprintf(at, shortest_room, "%.0f", value);
    return std::to_chars(at, at + shortest_room, static_cast<std::uint64_t>(value)).ptr;
  }
  for (int k = 0; k <= exponent || k < count; ++k) {
    if (k == exponent + 1) *at++ = '.';
    *at++ = k < count ? digits[k] : '0';
  }
  return at;
}

char* put_double(char* at, double value) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(at, at + shortest_room, value).ptr;
#else
  return put_double_by_digits(at, value);
#endif
}

}  // namespace sampledump
