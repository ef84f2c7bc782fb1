// The shortest form of a double without std::to_chars (the page's build lacks that overload)
// against std::to_chars itself: the exports' elapsed seconds and means must read the same in
// the page's file as in the program's.
#include "text/shortest.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace sampledump {
namespace {

std::string by_library(double v) {
  char text[shortest_room];
  return {text, std::to_chars(text, text + sizeof text, v).ptr};
}

std::string by_digits(double v) {
  char text[shortest_room];
  return {text, put_double_by_digits(text, v)};
}

TEST(Shortest, ReadsAsStdToCharsWritesOnEveryKindOfValue) {
  // Ends of the whole-number path and of the exponent's forms, ties between two shortest
  // candidates, powers of two (whose neighbour below is nearer).
  for (const double v : {0.0,
                         -0.0,
                         1.0,
                         10.0,
                         100.0,
                         0.1 + 0.2,
                         0.001,
                         0.000999,
                         1e-7,
                         1.5e-7,
                         5e-324,
                         1.7976931348623157e308,
                         1e15,
                         1e16,
                         1e17,
                         1e21,
                         1e22,
                         9007199254740991.0,
                         9007199254740992.0,
                         4503599627370495.5,
                         781640637590660.75,
                         0x1p-10,
                         0x1p40,
                         12345.6789,
                         123456789012345678.0})
    EXPECT_EQ(by_digits(v), by_library(v)) << by_library(v);
  std::mt19937_64 random(7);
  int differing = 0;
  for (int i = 0; i < 400000 && differing < 5; ++i) {
    double v = 0;
    switch (i % 5) {
      case 0: v = static_cast<double>(random() % 100000000) / 10000; break;  // elapsed seconds
      case 1: v = static_cast<double>(random() % 100000000) / (1 + random() % 9999); break;
      case 2: v = std::uniform_real_distribution<double>(-1e6, 1e6)(random); break;
      case 3: v = static_cast<double>(random() % (std::uint64_t{1} << 53)) / 1e9; break;
      default: {
        const std::uint64_t bits = random();
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
      }
    }
    if (by_digits(v) != by_library(v)) {
      ++differing;
      ADD_FAILURE() << by_digits(v) << " where std::to_chars writes " << by_library(v);
    }
  }
}

}  // namespace
}  // namespace sampledump
