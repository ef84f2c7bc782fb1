#include "text/shortest.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sampledump {

#if defined(__cpp_lib_to_chars)

char* put_shortest(char* at, double value) {
  return std::to_chars(at, at + shortest_room, value).ptr;
}

#else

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

}  // namespace

char* put_shortest(char* at, double value) {
  if (std::signbit(value)) *at++ = '-';
  value = std::fabs(value);
  if (value == 0) {
    *at++ = '0';
    return at;
  }
  // The fewest digits d.ddd that read back as the value: printf rounds correctly, so the first
  // that does is the nearest of the shortest, the one std::to_chars picks.
  char scientific[shortest_room];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, value);
    if (std::strtod(scientific, nullptr) == value) break;
  }
  char digits[20];
  int count = 0;
  const char* p = scientific;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  const int exponent = std::atoi(p + 1);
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
    const int length = std::snprintf(at, shortest_room, "%.0f", value);
    return at + length;
  }
  for (int k = 0; k <= exponent || k < count; ++k) {
    if (k == exponent + 1) *at++ = '.';
    *at++ = k < count ? digits[k] : '0';
  }
  return at;
}

#endif

}  // namespace sampledump
