// The export's tables as text: CSV (RFC 4180: a header row, fields separated by commas, each
// line ended by CR LF) and TSV (tabs, each line ended by LF), one row per sample of a range, in
// the columns a user picks. No field ever needs quotes: every one is a number, a time or empty.
//
// The text of a range is written in pieces of rows of any size (export_rows.h), so the same
// functions serve the program, Python and the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_rows.h"

namespace sampledump {

enum class export_column : std::uint8_t { sample, timed, time, elapsed, datetime, v0, v1, v2 };

// The columns' names, in the order of export_column.
inline constexpr std::string_view export_column_names[] = {"sample",   "timed", "time", "elapsed",
                                                           "datetime", "v0",    "v1",   "v2"};

struct text_layout {
  std::vector<export_column> columns;
  bool tabs = false;           // TSV, else CSV
  bool dated = false;          // a calendar date for day 1 was given
  std::int64_t date_days = 0;  // that date, in days since 1970-01-01
};

// The columns without --columns: sample, time, elapsed, the values; datetime too when dated.
std::vector<export_column> default_columns(bool dated);

// Reads a comma-separated list of column names into `out`; false with `error` set for an
// unknown or repeated name, or an empty list.
bool parse_columns(std::string_view list, std::vector<export_column>& out, std::string& error);

// Reads a date "YYYY-MM-DD" of the Gregorian calendar into days since 1970-01-01; false with
// `error` set when it is malformed or no such day exists.
bool parse_date(std::string_view text, std::int64_t& days, std::string& error);

// Whether the columns need the elapsed seconds (export_clock's spread).
bool needs_elapsed(const std::vector<export_column>& columns);

// Appends the header row.
void append_header(const text_layout& layout, std::string& out);

// The room one row's line needs: its text is at most about 150 bytes, and a field may be
// written in copies that reach past its end.
inline constexpr std::size_t most_line_bytes = 192;

// Writes the lines of `count` rows at `at`, which has room for count * most_line_bytes, and
// returns their end; `first_place` is the place on the time line of the range's first timed
// row (export_clock::first_place), which a datetime counts from.
char* put_rows(const text_layout& layout, const export_row* rows, std::size_t count,
               time_units first_place, char* at);

// The same lines, appended to `out`.
void append_rows(const text_layout& layout, const export_row* rows, std::size_t count,
                 time_units first_place, std::string& out);

}  // namespace sampledump
