// Stray bytes passed over in runs: a byte that is no tag is a record of its own, and over the
// block cursor the stray bytes after it are taken along, up to 16 of them, found eight bytes
// at a time. Every sink that counts or skips stray bytes over the block cursor takes them so.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.h"
#include "read_primitives.h"

namespace sampledump {

static_assert(std::endian::native == std::endian::little, "maybe_tags reads bytes as words");

// The tags among eight bytes, as bit 7 of their byte in the result; exact up to the first
// tag, all that is used. Speed: eight bytes at a time, where random bytes hold a tag about
// once in 37; four tests, with 'a', 'g' and 'r' taken as 'A', 'G' and 'R'. A test that also
// let other bytes through would stop the skip early, and a stop mispredicts.
[[gnu::always_inline]] inline std::uint64_t maybe_tags(std::uint64_t eight) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  const auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x; };
  const std::uint64_t upper = eight & ~(ones * 0x20);
  return (zero_bytes(upper ^ ones * 'A') | zero_bytes(upper ^ ones * 'G') |
          zero_bytes(upper ^ ones * 'R') | zero_bytes(eight ^ ones * 'C')) &
         highs;
}

// Where the stray bytes after a stray byte end, `at` just after it over the block cursor: up
// to 16 of them are passed over (a caller that counts them takes the distance). The block holds
// a whole record past the cursor, so the 16 bytes read are there. Speed: where stray bytes are
// many, one step for a run of them rather than one for each.
[[gnu::always_inline]] inline const unsigned char* past_strays(const unsigned char* at) {
  static_assert(longest_record > 16, "a stray byte and the 16 after it fit in a record");
  std::uint64_t words[2];
  std::memcpy(words, at, sizeof words);  // little-endian: the first byte lowest
  if (const std::uint64_t found = maybe_tags(words[0]))
    return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
  if (const std::uint64_t found_2 = maybe_tags(words[1]))
    return at + 8 + static_cast<std::size_t>(std::countr_zero(found_2)) / 8;
  return at + 16;
}

}  // namespace sampledump
