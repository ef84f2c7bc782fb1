// The sample lines: "HH:MM:SS.ffff\t" or "::\t", then "v0\tv1\tv2\n".
//
// Inline and table-driven because they run once per line: every value the lines can show is
// small and bounded (time fields 0..255, sums -256..254), so each is one 8-byte copy from a
// precomputed slot rather than a formatted print.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "line_sink.h"
#include "record/decoder_state.h"

namespace sampledump {

// A number's text in a fixed slot, copied whole and advanced by `length`.
struct number_text {
  char text[7];
  unsigned char length;
};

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

// "%02d" of every time field value, 0..255.
inline constexpr auto time_field_texts = [] {
  std::array<number_text, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = make_number_text(v, 2, '\0');
  return table;
}();

// "%d\t" of every sum of an offset and a sample, -256..254, indexed by sum + 256.
inline constexpr auto value_texts = [] {
  std::array<number_text, 511> table{};
  for (int v = -256; v <= 254; ++v) table[v + 256] = make_number_text(v, 1, '\t');
  return table;
}();

// "00".."99", two characters each.
inline constexpr auto two_digits = [] {
  std::array<char, 200> table{};
  for (int v = 0; v < 100; ++v) {
    table[2 * v] = static_cast<char>('0' + v / 10);
    table[2 * v + 1] = static_cast<char>('0' + v % 10);
  }
  return table;
}();

// Copies a slot to `at` and returns the end of its text.
inline char* put_number(char* at, const number_text& slot) {
  std::memcpy(at, slot.text, sizeof slot.text);
  return at + slot.length;
}

// Writes "%04d" of a sub-second value.
inline char* put_subsecond(char* at, std::uint32_t value) {
  if (value >= 10000) {  // ticks past one second give 10000..65534
    char lead[6];
    int count = 0;
    for (std::uint32_t rest = value / 10000; rest > 0; rest /= 10)
      lead[count++] = static_cast<char>('0' + rest % 10);
    while (count) *at++ = lead[--count];
    value %= 10000;
  }
  std::memcpy(at, &two_digits[2 * (value / 100)], 2);
  std::memcpy(at + 2, &two_digits[2 * (value % 100)], 2);
  return at + 4;
}

// Writes the time prefix of an A record's line: "%02d:%02d:%02d.%04d\t".
inline void print_time_prefix(line_sink& out, const decoder_state& state) {
  char* at = reserve_line(out);
  at = put_number(at, time_field_texts[state.hour]);
  *at++ = ':';
  at = put_number(at, time_field_texts[state.minute]);
  *at++ = ':';
  at = put_number(at, time_field_texts[state.second]);
  *at++ = '.';
  at = put_subsecond(at, state.subsecond);
  *at++ = '\t';
  commit_line(out, at);
}

// Writes the prefix of an a record's line: "::\t".
inline void print_untimed_prefix(line_sink& out) {
  char* at = reserve_line(out);
  std::memcpy(at, "::\t", 3);
  commit_line(out, at + 3);
}

// Writes the three offset-corrected samples: "%d\t%d\t%d\n".
inline void print_values_line(line_sink& out, const decoder_state& state) {
  char* at = reserve_line(out);
  for (int i = 0; i < 3; ++i) at = put_number(at, value_texts[state.offset[i] + state.sample[i] + 256]);
  at[-1] = '\n';
  commit_line(out, at);
}

}  // namespace sampledump
