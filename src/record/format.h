// The recording file's layout: the header and the seven record kinds.
//
//   offset 0: 'K' 'M' '0' '1'       header
//   offset 4: tag body tag body ...  records back to back, no alignment, to end of file
//
// A tag byte fixes its record's body length; any other byte is a one-byte record of its own.
//
//   tag  body  layout (multi-byte fields big-endian)
//   A    10    hour minute second | tick:4 | sample0 sample1 sample2
//   a     3    sample0 sample1 sample2
//   C     3    offset0 offset1 offset2
//   G    22    lead0 | tenths1:2 tenths2:2 | hour minute second | subsec:2 | w1:2 l1:4 w2:2 l2:4
//   g    10    the first 10 body bytes of G
//   R    20    lead3 lead2 lead1 | hour minute second | subsec:2 | w1:2 l1:4 w2:2 l2:4
//   r     8    the first 8 body bytes of R
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sampledump {

inline constexpr unsigned char header_magic[4] = {0x4B, 0x4D, 0x30, 0x31};  // "KM01"

enum record_tag : unsigned char {
  tag_timed_sample = 0x41,   // 'A'
  tag_sample = 0x61,         // 'a'
  tag_offsets = 0x43,        // 'C'
  tag_tenths_long = 0x47,    // 'G'
  tag_tenths_short = 0x67,   // 'g'
  tag_words_long = 0x52,     // 'R'
  tag_words_short = 0x72,    // 'r'
};

// The longest record, a G record with its tag.
inline constexpr std::size_t longest_record = 23;

// Body length of a record kind, not counting the tag; 0 for a stray byte.
constexpr std::size_t body_length(unsigned char tag) {
  switch (tag) {
    case tag_timed_sample: return 10;
    case tag_sample: return 3;
    case tag_offsets: return 3;
    case tag_tenths_long: return 22;
    case tag_tenths_short: return 10;
    case tag_words_long: return 20;
    case tag_words_short: return 8;
    default: return 0;
  }
}

// What a byte opens, numbered densely for the record loop's dispatch.
enum class record_kind : unsigned char {
  stray,
  timed_sample,
  sample,
  offsets,
  tenths_long,
  tenths_short,
  words_long,
  words_short,
};

// The kind of every byte value. Speed: one load and one jump per record, where a switch on
// the tag byte itself compiles to a chain of range tests that bytes in random order (stray
// bytes between records) mispredict about every other time.
inline constexpr auto record_kinds = [] {
  std::array<record_kind, 256> table{};  // all stray
  table[tag_timed_sample] = record_kind::timed_sample;
  table[tag_sample] = record_kind::sample;
  table[tag_offsets] = record_kind::offsets;
  table[tag_tenths_long] = record_kind::tenths_long;
  table[tag_tenths_short] = record_kind::tenths_short;
  table[tag_words_long] = record_kind::words_long;
  table[tag_words_short] = record_kind::words_short;
  return table;
}();

}  // namespace sampledump
