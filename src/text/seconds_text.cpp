#include "text/seconds_text.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "text/shortest.h"

namespace sampledump {

namespace {

constexpr auto digit_pairs = [] {
  std::array<char, 200> t{};
  for (int v = 0; v < 100; ++v) {
    t[static_cast<std::size_t>(2 * v)] = static_cast<char>('0' + v / 10);
    t[static_cast<std::size_t>(2 * v + 1)] = static_cast<char>('0' + v % 10);
  }
  return t;
}();

// base^0 to base^19.
constexpr std::array<std::uint64_t, 20> powers_of(std::uint64_t base) {
  std::array<std::uint64_t, 20> t{};
  t[0] = 1;
  for (std::size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * base;
  return t;
}
constexpr auto powers_of_ten = powers_of(10);

// Writes the eight digits of x < 10^8, leading zeros included.
void put_eight(char* at, std::uint32_t x) {
  const std::uint32_t high = x / 10000, low = x % 10000;
  std::memcpy(at, &digit_pairs[2 * (high / 100)], 2);
  std::memcpy(at + 2, &digit_pairs[2 * (high % 100)], 2);
  std::memcpy(at + 4, &digit_pairs[2 * (low / 100)], 2);
  std::memcpy(at + 6, &digit_pairs[2 * (low % 100)], 2);
}

// The count of decimal digits of n > 0: from its bits, 1233 / 4096 a little over log10(2).
int digit_count(std::uint64_t n) {
  const int guess = (64 - std::countl_zero(n)) * 1233 >> 12;
  return guess + (n >= powers_of_ten[static_cast<std::size_t>(guess)]);
}

// A decimal's digits, ending at `end`, with 24 bytes readable from `first`.
struct digit_text {
  char bytes[48];
  char* end = bytes + 24;
  const char* first = end;
  int count = 0;
};

// Writes the digits of 0 < n < 10^18. Speed: three groups, each from its own division, not a
// chain of one division a pair.
void put_digit_text(digit_text& t, std::uint64_t n) {
  const std::uint64_t top = n / 10000000000000000, rest = n % 10000000000000000;
  std::memcpy(t.end - 18, &digit_pairs[2 * top], 2);
  put_eight(t.end - 16, static_cast<std::uint32_t>(rest / 100000000));
  put_eight(t.end - 8, static_cast<std::uint32_t>(rest % 100000000));
  t.count = digit_count(n);
  t.first = t.end - t.count;
}

// The eight digits of x < 10^8 as text in one word, in memory order. Speed: every pair, then
// every digit, divided out at once in the lanes of the word (by multiplying with 10486 / 2^20
// for 100, and 103 / 2^10 for 10, exact in these ranges), and no store until the whole word.
std::uint64_t eight_digits(std::uint32_t x) {
  std::uint64_t y = x / 10000 | std::uint64_t{x % 10000} << 32;
  std::uint64_t z = (y * 10486) >> 20 & 0x0000007F0000007F;
  y = z | (y - z * 100) << 16;
  z = (y * 103) >> 10 & 0x000F000F000F000F;
  y = z | (y - z * 10) << 8;
  const std::uint64_t in_memory = y + 0x3030303030303030;
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(in_memory);
  return in_memory;
}

// Writes the last `count` (1 to 8) of the eight digits of x < 10^8, as one 8-byte store.
void put_last_digits(char* at, std::uint32_t x, int count) {
  std::uint64_t word = eight_digits(x);
  const auto dropped = static_cast<unsigned>(8 * (8 - count));
  if constexpr (std::endian::native == std::endian::little)
    word >>= dropped;
  else
    word <<= dropped;
  std::memcpy(at, &word, 8);
}

// Writes the last `count` digits of x < 10^24 (x < 10^count), leading zeros included.
char* put_digits_of(char* at, std::uint64_t x, int count) {
  if (count > 16) {
    put_last_digits(at, static_cast<std::uint32_t>(x / 10000000000000000), count - 16);
    at += count - 16;
    x %= 10000000000000000;
    count = 16;
  }
  if (count > 8) {
    put_last_digits(at, static_cast<std::uint32_t>(x / 100000000), count - 8);
    at += count - 8;
    x %= 100000000;
    count = 8;
  }
  put_last_digits(at, static_cast<std::uint32_t>(x), count);
  return at + count;
}

__extension__ typedef unsigned __int128 wide;

// c / 10^k for c < 2^57 and 0 < k < 20 as (c * m) >> (64 + s), with m = 2^(64 + s) / 10^k
// rounded up and s one less than the bits of 10^k: m fits 64 bits, and its excess over the
// exact quotient, below 10^k, times c stays below 2^(64 + s), so the result is exact.
struct reciprocal {
  std::uint64_t m = 0;
  int s = 0;
};
constexpr auto reciprocals = [] {
  std::array<reciprocal, 20> t{};
  for (std::size_t k = 1; k < t.size(); ++k) {
    const std::uint64_t ten = powers_of_ten[k];
    int bits = 0;
    while (bits < 64 && (wide{1} << bits) < ten) ++bits;
    t[k].s = bits - 1;
    t[k].m = static_cast<std::uint64_t>(((wide{1} << (64 + t[k].s)) - 1) / ten + 1);
  }
  return t;
}();

struct split_decimal {
  std::uint64_t whole;
  std::uint64_t fraction;
};

// c / 10^decimals and its rest, for c < 2^57 and 0 < decimals < 20. Speed: a multiplication,
// not a division by a number known only here.
split_decimal split_at(std::uint64_t c, int decimals) {
  const reciprocal& r = reciprocals[static_cast<std::size_t>(decimals)];
  const auto whole = static_cast<std::uint64_t>((wide{c} * r.m) >> 64 >> r.s);
  return {whole, c - whole * powers_of_ten[static_cast<std::size_t>(decimals)]};
}

// Writes c * 10^-decimals, 0 < c < 10^18 and no multiple of 10, as std::to_chars writes the
// shortest form whose digits are c's: fixed or scientific, whichever is shorter, fixed on a
// tie. Speed: the digits go in copies of a fixed size, past the text's end (seconds_room).
char* put_digits(char* at, std::uint64_t c, int decimals) {
  const int n = digit_count(c);
  const int exponent = n - 1 - decimals;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int scientific = n + (n > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  const int fixed = decimals <= 0 ? n - decimals : n > decimals ? n + 1 : decimals + 2;
  if (n > decimals && decimals > 0 && fixed <= scientific) [[likely]] {
    const split_decimal parts = split_at(c, decimals);
    at = put_digits_of(at, parts.whole, n - decimals);
    *at++ = '.';
    return put_digits_of(at, parts.fraction, decimals);
  }
  digit_text t;
  put_digit_text(t, c);
  const char* const first = t.first;
  if (scientific < fixed) {
    *at++ = first[0];
    if (n > 1) {
      *at++ = '.';
      std::memcpy(at, first + 1, 24);
      at += n - 1;
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    if (magnitude >= 100) *at++ = static_cast<char>('0' + magnitude / 100);
    std::memcpy(at, &digit_pairs[static_cast<std::size_t>(2 * (magnitude % 100))], 2);
    return at + 2;
  }
  if (decimals <= 0) {
    std::memcpy(at, first, 24);
    at += n;
    std::memset(at, '0', static_cast<std::size_t>(-decimals));
    return at - decimals;
  }
  *at++ = '0';
  *at++ = '.';
  std::memset(at, '0', static_cast<std::size_t>(decimals - n));
  at += decimals - n;
  std::memcpy(at, first, 24);
  return at + n;
}

// A decimal of at most 15 significant digits that reads back as a double is that double's
// shortest form: two such decimals that read back as the same double would both be its
// rounding to 15 digits. So a whole number 0 < u < 10^15 of ten-thousandths is written from
// its own digits.
bool put_units_digits(char*& at, std::uint64_t u) {
  if (u == 0 || u >= 1000000000000000) return false;
  int decimals = 4;
  for (const int zeros : {8, 4, 2, 1}) {
    const std::uint64_t ten = powers_of_ten[static_cast<std::size_t>(zeros)];
    const bool whole = u % ten == 0;
    u = whole ? u / ten : u;
    decimals -= whole ? zeros : 0;
  }
  at = put_digits(at, u, decimals);
  return true;
}

// The fewest decimals K with 10^K >= 2^q: the digits that tell apart doubles 2^-q apart.
constexpr auto decimals_for = [] {
  std::array<int, 63> t{};
  for (std::size_t q = 0; q < t.size(); ++q) {
    std::uint64_t ten = 1;
    while (ten < std::uint64_t{1} << q) {
      ten *= 10;
      ++t[q];
    }
  }
  return t;
}();

constexpr auto fives = powers_of(5);

// The shortest form of 0.001 <= a < 2^53 from its exact value a = M 2^-q (0 <= q <= 62), in
// units of 10^-K with K = decimals_for[q]: a is M 5^K / 2^(q - K) of them, and the decimals
// that read back as a lie between the midpoints to its neighbours, (2M - 1) and (2M + 1) 5^K /
// 2^(q - K + 1) (a quarter unit below a power of two, where the neighbour below is nearer),
// both ends included when M is even, as reading rounds ties to even. That span is 1 to 10
// units wide: a multiple of ten in it, the only one, is the shortest, with its trailing zeros
// dropped; else the whole unit nearest a (ties to even), as std::to_chars picks it.
bool put_exact(char*& at, double a) {
  if (!(a >= 1e-3 && a < 0x1p53)) return false;
  std::uint64_t bits;  // the page's library has no std::bit_cast
  std::memcpy(&bits, &a, sizeof bits);
  const auto fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = fraction | std::uint64_t{1} << 52;
  const auto q = static_cast<int>(1075 - (bits >> 52));
  const int k = decimals_for[static_cast<std::size_t>(q)];
  const std::uint64_t five = fives[static_cast<std::size_t>(k)];
  const int shift = q - k + 1;
  const bool inclusive = m % 2 == 0;
  const wide upper = wide{2 * m + 1} * five;
  auto high = static_cast<std::uint64_t>(upper >> shift);
  if (!inclusive && (wide{high} << shift) == upper) --high;
  const bool nearer_below = fraction == 0;
  const int low_shift = nearer_below ? shift + 1 : shift;
  const wide lower = wide{nearer_below ? 4 * m - 1 : 2 * m - 1} * five;
  auto low = static_cast<std::uint64_t>((lower + (wide{1} << low_shift) - 1) >> low_shift);
  if (!inclusive && (wide{low} << low_shift) == lower) ++low;
  if (low > high) return false;
  std::uint64_t c = high - high % 10;
  int decimals = k;
  if (c >= low) {
    // Its trailing zeros, by halves and without a branch on each.
    for (const int zeros : {16, 8, 4, 2, 1}) {
      const std::uint64_t ten = powers_of_ten[static_cast<std::size_t>(zeros)];
      const bool whole = c % ten == 0;
      c = whole ? c / ten : c;
      decimals -= whole ? zeros : 0;
    }
  } else {
    const wide exact = wide{m} * five;
    const int s = shift - 1;
    c = static_cast<std::uint64_t>(exact >> s);
    if (s > 0) {
      const wide rest = exact - (wide{c} << s);
      const wide half = wide{1} << (s - 1);
      if (rest > half || (rest == half && c % 2 == 1)) ++c;
    }
    c = c < low ? low : c > high ? high : c;
  }
  at = put_digits(at, c, decimals);
  return true;
}

}  // namespace

char* put_seconds(char* at, double value) {
  if (value == 0) return put_double(at, value);
  char* out = at;
  if (std::signbit(value)) *out++ = '-';
  if (put_exact(out, value < 0 ? -value : value)) return out;
  return put_double(at, value);
}

char* put_ten_thousandths(char* at, std::int64_t units) {
  char* out = at;
  if (units < 0) *out++ = '-';
  const std::uint64_t u =
      units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  if (put_units_digits(out, u)) return out;
  return put_seconds(at, static_cast<double>(units) / 10000);
}

}  // namespace sampledump
