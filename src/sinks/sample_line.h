// The sample lines: "HH:MM:SS.ffff\t" or "::\t", then "v0\tv1\tv2\n".
//
// Inline and table-driven because they run once per line: every value the lines can show is
// small and bounded (time fields 0..255, sums -256..254), so each is one 8-byte copy from a
// precomputed slot rather than a formatted print.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record/decoder_state.h"

namespace sampledump {

// A number's text in a fixed slot, copied whole and advanced by `length`.
struct number_text {
  char text[7];
  unsigned char length;
};
static_assert(sizeof(number_text) == 8);

// Writes `value` in decimal, at least `width` digits, then `suffix` (if not NUL).
constexpr number_text make_number_text(int value, int width, char suffix) {
  number_text slot{};
  char digits[6] = {};
  int count = 0;
  for (int rest = value < 0 ? -value : value; rest > 0 || count < width; rest /= 10)
    digits[count++] = static_cast<char>('0' + rest % 10);
  int at = 0;
  if (value < 0) slot.text[at++] = '-';
  while (count) slot.text[at++] = digits[--count];
  if (suffix) slot.text[at++] = suffix;
  slot.length = static_cast<unsigned char>(at);
  return slot;
}

// "%02d:" of every time field value, 0..255: the separator comes with the number.
inline constexpr auto time_field_texts = [] {
  std::array<number_text, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = make_number_text(v, 2, ':');
  return table;
}();

// "%d\t" of every sum of an offset and a sample, -256..254, indexed by sum + 256.
inline constexpr auto value_texts = [] {
  std::array<number_text, 511> table{};
  for (int v = -256; v <= 254; ++v) table[v + 256] = make_number_text(v, 1, '\t');
  return table;
}();

// "%04d" of 0..9999, four characters each: 40 KB, where two-digit halves would cost a
// division and two lookups per A record.
inline constexpr auto four_digits = [] {
  std::array<char, 4 * 10000> table{};
  for (int v = 0; v < 10000; ++v) {
    table[4 * v] = static_cast<char>('0' + v / 1000);
    table[4 * v + 1] = static_cast<char>('0' + v / 100 % 10);
    table[4 * v + 2] = static_cast<char>('0' + v / 10 % 10);
    table[4 * v + 3] = static_cast<char>('0' + v % 10);
  }
  return table;
}();

// Copies a slot to `at` and returns the end of its text. The whole 8-byte slot goes, length
// byte included, as one load and one store; the bytes past the text are overwritten next.
inline char* put_number(char* at, const number_text& slot) {
  std::memcpy(at, &slot, sizeof slot);
  return at + slot.length;
}

// Writes "%04d" of a sub-second value.
inline char* put_subsecond(char* at, std::uint32_t value) {
  if (value >= 10000) [[unlikely]] {  // ticks past one second give 10000..65534
    char lead[6];
    int count = 0;
    for (std::uint32_t rest = value / 10000; rest > 0; rest /= 10)
      lead[count++] = static_cast<char>('0' + rest % 10);
    while (count) *at++ = lead[--count];
    value %= 10000;
  }
  std::memcpy(at, &four_digits[4 * value], 4);
  return at + 4;
}

// The text of an offset plus a sample, both signed bytes: "%d\t".
inline const number_text& value_text(std::int8_t offset, std::int8_t sample) {
  // Summed as a pointer-sized integer, so the sum indexes the table without a widening step.
  return value_texts[static_cast<std::size_t>(std::ptrdiff_t{offset} + sample + 256)];
}

// The pieces of a line. Each takes the fields it shows before it stores its first character,
// because a store through a char pointer may alias the state and would force the fields the
// reader has just left in registers to be loaded again.

// Writes "%02d:%02d:%02d.%04d\t" from the time fields' texts and the sub-second value;
// returns the end.
inline char* print_time_texts(char* at, const number_text& hour, const number_text& minute,
                              const number_text& second, std::uint32_t subsecond) {
  at = put_number(at, hour);
  at = put_number(at, minute);
  at = put_number(at, second);
  at[-1] = '.';  // over the second's ':'
  at = put_subsecond(at, subsecond);
  *at++ = '\t';
  return at;
}

// Writes the time prefix of an A record's line; returns the end.
inline char* print_time_prefix(char* at, const decoder_state& state) {
  const number_text& hour = time_field_texts[state.hour];
  const number_text& minute = time_field_texts[state.minute];
  const number_text& second = time_field_texts[state.second];
  const std::uint32_t subsecond = state.subsecond;
  return print_time_texts(at, hour, minute, second, subsecond);
}

// Writes the prefix of an a record's line, "::\t"; returns the end.
inline char* print_untimed_prefix(char* at) {
  std::memcpy(at, "::\t", 4);  // the NUL too, overwritten next: one 4-byte store
  return at + 3;
}

// Writes three values' texts, "%d\t%d\t%d\n"; returns the end.
inline char* print_value_texts(char* at, const number_text& first, const number_text& second,
                               const number_text& third) {
  at = put_number(at, first);
  at = put_number(at, second);
  at = put_number(at, third);
  at[-1] = '\n';  // over the last value's tab
  return at;
}

// Writes the three offset-corrected samples; returns the end.
inline char* print_values_line(char* at, const decoder_state& state) {
  const number_text& first = value_text(state.offset[0], state.sample[0]);
  const number_text& second = value_text(state.offset[1], state.sample[1]);
  const number_text& third = value_text(state.offset[2], state.sample[2]);
  return print_value_texts(at, first, second, third);
}

// The whole lines, as the record loop writes them. Speed: the state comes by value, a copy
// that no store into the block can alias, so the values line after the prefix loads nothing
// again.

inline char* print_timed_line(char* at, const decoder_state line) {
  return print_values_line(print_time_prefix(at, line), line);
}

inline char* print_untimed_line(char* at, const decoder_state line) {
  return print_values_line(print_untimed_prefix(at), line);
}

// The longest line an A record can give, "255:255:255.65534\t-256\t-256\t-256\n".
inline constexpr std::size_t longest_line = [] {
  std::size_t time_field = 0, value = 0;
  for (const number_text& slot : time_field_texts)
    if (slot.length > time_field) time_field = slot.length;
  for (const number_text& slot : value_texts)
    if (slot.length > value) value = slot.length;
  const std::size_t subsecond_digits = 5;  // at most 65534 from an A record's tick
  return 3 * time_field + subsecond_digits + 1 + 3 * value;
}();
static_assert(longest_line == 33);

// Room a line needs at the end of the output block.
inline constexpr std::size_t line_room = 64;
static_assert(line_room >= longest_line + sizeof(number_text),
              "a line's last number is copied as a whole slot, which may reach up to "
              "sizeof(number_text) bytes past where that number starts");

}  // namespace sampledump
