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
  tag_timed_sample = 0x41,  // 'A'
  tag_sample = 0x61,        // 'a'
  tag_offsets = 0x43,       // 'C'
  tag_tenths_long = 0x47,   // 'G'
  tag_tenths_short = 0x67,  // 'g'
  tag_words_long = 0x52,    // 'R'
  tag_words_short = 0x72,   // 'r'
};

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

// One record kind: its tag and the length of its body, not counting the tag.
struct record_layout {
  record_tag tag;
  record_kind kind;
  std::size_t body;
};

// The seven record kinds. Everything that needs a tag's length takes it from here.
inline constexpr record_layout record_layouts[] = {
    {tag_timed_sample, record_kind::timed_sample, 10},
    {tag_sample, record_kind::sample, 3},
    {tag_offsets, record_kind::offsets, 3},
    {tag_tenths_long, record_kind::tenths_long, 22},
    {tag_tenths_short, record_kind::tenths_short, 10},
    {tag_words_long, record_kind::words_long, 20},
    {tag_words_short, record_kind::words_short, 8},
};

// Body length of the record that `tag` opens; 0 for a stray byte.
constexpr std::size_t body_length(unsigned char tag) {
  for (const record_layout& layout : record_layouts)
    if (layout.tag == tag) return layout.body;
  return 0;
}

// The longest record with its tag: how many bytes the record loop must have in its block
// before it may read a record without checking for the block's end.
inline constexpr std::size_t longest_record = [] {
  std::size_t longest = 0;
  for (const record_layout& layout : record_layouts)
    if (layout.body > longest) longest = layout.body;
  return 1 + longest;
}();

// The body length of every byte value, as body_length gives it. Speed: one load per byte
// where the record loop's checked path and the generator need a length.
inline constexpr auto body_lengths = [] {
  std::array<std::uint8_t, 256> table{};
  for (int tag = 0; tag < 256; ++tag) table[tag] = static_cast<std::uint8_t>(body_length(tag));
  return table;
}();

// The kind of every byte value. Speed: one load and one jump per record, where a switch on
// the tag byte itself compiles to a chain of range tests that bytes in random order (stray
// bytes between records) mispredict about every other time.
inline constexpr auto record_kinds = [] {
  std::array<record_kind, 256> table{};  // all stray
  for (const record_layout& layout : record_layouts) table[layout.tag] = layout.kind;
  return table;
}();

}  // namespace sampledump
