// The sample rows: each line the tool prints, as numbers rather than text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/decoder_state.h"
#include "sinks/sample_line.h"

namespace sampledump {

// One A or a record as it prints: the time fields (zero for an a record, which prints "::")
// and the three offset-corrected samples. Twelve bytes with every field at its natural
// alignment, so an array of rows is also a packed table that other languages can map field by
// field.
struct sample_row {
  bool timed;
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
  std::uint16_t subsecond;  // the value the tool prints with "%04d": 0..65534
  std::int16_t v0;          // offset plus sample, -256..254, as each value prints
  std::int16_t v1;
  std::int16_t v2;
};
static_assert(sizeof(bool) == 1 && sizeof(sample_row) == 12, "rows are packed 12-byte records");

// Fills the row of an A record; returns the next row. The state comes by value, as for the
// text lines, so no store into the row can make the compiler load a field again.
inline sample_row* put_timed_row(sample_row* at, const decoder_state s) {
  *at = {true,
         s.hour,
         s.minute,
         s.second,
         static_cast<std::uint16_t>(s.subsecond),
         static_cast<std::int16_t>(s.offset[0] + s.sample[0]),
         static_cast<std::int16_t>(s.offset[1] + s.sample[1]),
         static_cast<std::int16_t>(s.offset[2] + s.sample[2])};
  return at + 1;
}

// Fills the row of an a record; returns the next row.
inline sample_row* put_untimed_row(sample_row* at, const decoder_state s) {
  *at = {false,
         0,
         0,
         0,
         0,
         static_cast<std::int16_t>(s.offset[0] + s.sample[0]),
         static_cast<std::int16_t>(s.offset[1] + s.sample[1]),
         static_cast<std::int16_t>(s.offset[2] + s.sample[2])};
  return at + 1;
}

// Writes the line the tool prints for a row; returns the end. `at` needs line_room bytes.
inline char* print_row_line(char* at, const sample_row row) {
  at = row.timed ? print_time_texts(at, time_field_texts[row.hour], time_field_texts[row.minute],
                                    time_field_texts[row.second], row.subsecond)
                 : print_untimed_prefix(at);
  return print_value_texts(at, value_texts[static_cast<std::size_t>(row.v0 + 256)],
                           value_texts[static_cast<std::size_t>(row.v1 + 256)],
                           value_texts[static_cast<std::size_t>(row.v2 + 256)]);
}

// The record loop's output operations for a sink whose cursor is the next row (record_loop.h).
inline sample_row* put_timed(sample_row* at, const decoder_state s) { return put_timed_row(at, s); }
inline sample_row* put_untimed(sample_row* at, const decoder_state s) {
  return put_untimed_row(at, s);
}

}  // namespace sampledump
