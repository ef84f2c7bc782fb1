#include "text/shortest.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <version>

namespace sampledump {

char* put_shortest_portable(char* at, double v) {
  // The fewest significant digits that read back as v: printf's "%.*e", correctly rounded,
  // gives the nearest decimal of each length.
  char text[40];
  int precision = 0;
  for (; precision < 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  if (precision == 17) std::snprintf(text, sizeof text, "%.*e", precision, v);
  // "-d.ddde-05": the sign, the digits and the exponent.
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  int n = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  const int exponent = std::atoi(p + 1);
  // Fixed: the digits with the point moved, zeros filled in; scientific: d.ddd and e±XX.
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int scientific = n + (n > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  const int fixed =
      exponent >= 0 ? (exponent + 1 > n ? exponent + 1 : n + 1) : 1 + 1 + (-exponent - 1) + n;
  if (negative) *at++ = '-';
  if (fixed <= scientific) {
    if (exponent >= 0) {
      for (int i = 0; i <= exponent; ++i) *at++ = i < n ? digits[i] : '0';
      if (n > exponent + 1) {
        *at++ = '.';
        for (int i = exponent + 1; i < n; ++i) *at++ = digits[i];
      }
    } else {
      *at++ = '0';
      *at++ = '.';
      for (int i = 1; i < -exponent; ++i) *at++ = '0';
      for (int i = 0; i < n; ++i) *at++ = digits[i];
    }
    return at;
  }
  *at++ = digits[0];
  if (n > 1) {
    *at++ = '.';
    for (int i = 1; i < n; ++i) *at++ = digits[i];
  }
  *at++ = 'e';
  *at++ = exponent < 0 ? '-' : '+';
  if (magnitude < 10) *at++ = '0';
  return std::to_chars(at, at + 4, magnitude).ptr;
}

char* put_shortest(char* at, double v) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(at, at + longest_shortest, v).ptr;
#else
  return put_shortest_portable(at, v);
#endif
}

}  // namespace sampledump
