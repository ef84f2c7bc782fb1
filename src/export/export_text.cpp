/*
 * Turns export rows into CSV or TSV lines, and reads the column list and date that shape them.
 * put_rows walks the layout's columns for each row and hands every field to put_field, which
 * writes at a raw pointer and returns the new end, so a line grows by passing that pointer along.
 * No writer checks for room: the caller provides most_line_bytes per row, as append_rows does for
 * a string. The state kept from row to row is the last sample number's text, local to one put_rows
 * call, so blocks of rows can be formatted independently.
 */
#include "export/export_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "sinks/sample_line.h"
#include "text/csv.h"
#include "text/seconds_text.h"
#include "time/marks.h"

namespace sampledump {

std::vector<export_column> default_columns(bool dated) {
  std::vector<export_column> c{export_column::sample, export_column::time, export_column::elapsed};
  if (dated) c.push_back(export_column::datetime);
  c.insert(c.end(), {export_column::v0, export_column::v1, export_column::v2});
  return c;
}

// The loop also runs with `at` at the list's end, so an empty list or a trailing comma yields an
// empty name, which is refused as unknown: "time," gives "time", then "". On failure `out` keeps
// the names read so far.
bool parse_columns(std::string_view list, std::vector<export_column>& out, std::string& error) {
  out.clear();
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string_view name = list.substr(at, comma - at);
    std::size_t k = 0;
    while (k < std::size(export_column_names) && export_column_names[k] != name) ++k;
    if (k == std::size(export_column_names)) {
      error = "unknown column '" + std::string(name) +
              "': the columns are sample, timed, time, elapsed, datetime, v0, v1 and v2";
      return false;
    }
    // The index into the names is the enum's value, so both must stay in the same order.
    const auto column = static_cast<export_column>(k);
    for (const export_column c : out)
      if (c == column) {
        error = "the column '" + std::string(name) + "' is named twice";
        return false;
      }
    out.push_back(column);
    at = comma + 1;
  }
  return true;
}

// Days since 1970-01-01 of a date of the Gregorian calendar, and back: the calendar's years
// counted from March, so that the leap day ends a year, in eras of 400 years (146097 days).
static std::int64_t days_of_date(std::int64_t year, unsigned month, unsigned day) {
  // January and February belong to the year that began the March before: 2024-02-29 falls in year
  // 2023.
  year -= month <= 2;
  // Division truncates towards zero, so negative years are shifted to round down: year -1 gives
  // era -1 and year 399 of it.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 31 for April (m =
  // 1), 61 for May (m = 2).
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01, which therefore comes out as 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct civil_date {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

static civil_date date_of_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Leap days are taken out before dividing by 365, or an era's last days would run into a year
  // too many: day 146096 gives (146096 - 100 + 4 - 1) / 365 = 399, where leaving out the final 1
  // would give 400.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2), month, day};
}

// The error is set first, so each early return already carries it; success clears it. `days` is
// written only on success.
bool parse_date(std::string_view text, std::int64_t& days, std::string& error) {
  error = "--date takes a day of the calendar, YYYY-MM-DD: '" + std::string(text) + "'";
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  unsigned year = 0, month = 0, day = 0;
  const auto field = [&](std::size_t at, std::size_t length, unsigned& value) {
    const char* end = text.data() + at + length;
    const auto [ptr, ec] = std::from_chars(text.data() + at, end, value);
    return ec == std::errc{} && ptr == end;
  };
  if (!field(0, 4, year) || !field(5, 2, month) || !field(8, 2, day)) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  const std::int64_t n = days_of_date(year, month, day);
  // Converting there and back finds days the month lacks: 2023-02-30 comes back as March 2, so the
  // month differs.
  const civil_date back = date_of_days(n);
  if (back.month != month || back.day != day) {
    error = "--date: " + std::string(text) + " is no day of the calendar";
    return false;
  }
  days = n;
  error.clear();
  return true;
}

// A datetime is computed from the elapsed seconds, so it needs them even when that column is not
// picked.
bool needs_elapsed(const std::vector<export_column>& columns) {
  for (const export_column c : columns)
    if (c == export_column::elapsed || c == export_column::datetime) return true;
  return false;
}

void append_header(const text_layout& layout, std::string& out) {
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    if (i) out += layout.tabs ? '\t' : ',';
    out += export_column_names[static_cast<std::size_t>(layout.columns[i])];
  }
  out += line_end_of(layout.tabs);
}

// The printed values, -256..254, without a separator, indexed by value + 256.
static constexpr auto plain_values = [] {
  std::array<number_text, 511> table{};
  for (int v = -256; v <= 254; ++v) table[v + 256] = make_number_text(v, 1, 0);
  return table;
}();

// `value` must lie in -256..254, as the index is not checked: -256 reads entry 0 and 254 entry
// 510.
[[gnu::always_inline]] inline char* put_value(char* at, std::int16_t value) {
  return put_number(at, plain_values[static_cast<std::size_t>(value + 256)]);
}

// Two digits of 0..99.
static char* put_two(char* at, unsigned v) {
  std::memcpy(at, two_digit_text + 2 * v, 2);
  return at + 2;
}

// "YYYY-MM-DDTHH:MM:SS.ffff": day 1 is the layout's date, and the place on the time line is
// rounded to the clock's unit.
static char* put_datetime(char* at, const text_layout& layout, time_units place) {
  std::int64_t day = place / units_per_day;
  time_units in_day = place % units_per_day;
  // A place before day 1 leaves a negative remainder; borrowing a day makes it a time of day, so
  // -1 is the last unit of the day before.
  if (in_day < 0) {
    in_day += units_per_day;
    --day;
  }
  const civil_date d = date_of_days(layout.date_days + day);
  // to_chars does not pad, so years below 1000 are written digit by digit: 999 becomes 0999.
  if (d.year >= 0 && d.year < 1000) {
    for (std::int64_t v = d.year, digits = 1000; digits > 0; digits /= 10)
      *at++ = static_cast<char>('0' + v / digits % 10);
  } else {
    at = std::to_chars(at, at + 20, d.year).ptr;
  }
  *at++ = '-';
  at = put_two(at, d.month);
  *at++ = '-';
  at = put_two(at, d.day);
  *at++ = 'T';
  const auto seconds = static_cast<unsigned>(in_day / units_per_second);
  at = put_two(at, seconds / 3600);
  *at++ = ':';
  at = put_two(at, seconds / 60 % 60);
  *at++ = ':';
  at = put_two(at, seconds % 60);
  *at++ = '.';
  const auto sub = static_cast<unsigned>(in_day % units_per_second);
  at = put_two(at, sub / 100);
  return put_two(at, sub % 100);
}

// The text of the last sample number written. Speed: the rows' numbers count up by one, so
// the next is the last's digits with one added, not a conversion.
struct sample_text {
  std::uint64_t number = 0;
  char digits[24] = {};
  std::size_t length = 0;
};

[[gnu::always_inline]] inline char* put_sample(char* at, sample_text& t, std::uint64_t number) {
  // A length of 0 means no number has been written yet; without that test, sample 1 would follow
  // the initial 0 and increment empty digits.
  if (number == t.number + 1 && t.length) {
    // Trailing nines turn to zeros and the digit before them goes up: 1299 becomes 1300. When all
    // are nines, 999 becomes 000 and is shifted right for a leading 1.
    std::size_t k = t.length;
    while (k > 0 && t.digits[k - 1] == '9') t.digits[--k] = '0';
    if (k > 0) {
      ++t.digits[k - 1];
    } else {
      std::memmove(t.digits + 1, t.digits, t.length++);
      t.digits[0] = '1';
    }
  } else {
    t.length =
        static_cast<std::size_t>(std::to_chars(t.digits, t.digits + 20, number).ptr - t.digits);
  }
  t.number = number;
  std::memcpy(at, t.digits, sizeof t.digits);  // a copy of one size, inlined; the rest is room
  return at + t.length;
}

// A value that is missing writes nothing and returns `at` unchanged, which leaves an empty field
// between its separators.
[[gnu::always_inline]] inline char* put_field(char* at, const text_layout& layout,
                                              export_column column, const export_row& r,
                                              time_units first_place, sample_text& sample) {
  switch (column) {
    case export_column::sample: return put_sample(at, sample, r.sample);
    case export_column::timed: *at = r.row.timed ? '1' : '0'; return at + 1;
    case export_column::time:
      if (!r.row.timed) return at;
      return put_dated(at, {r.day, {r.row.hour, r.row.minute, r.row.second, r.row.subsecond}});
    case export_column::elapsed:
      if (std::isnan(r.elapsed)) return at;
      // A timed row's is a whole number of ten-thousandths, the difference of its clock's.
      if (r.row.timed) {
        const std::int64_t units = std::llround(r.elapsed * units_per_second);
        // The whole units are printed only if they convert back to exactly the same double;
        // otherwise the general form is used.
        if (to_seconds(units) == r.elapsed) return put_ten_thousandths(at, units);
      }
      return put_seconds(at, r.elapsed);
    case export_column::datetime:
      // The test is on the elapsed seconds, not on `timed`, so an untimed row spread between two
      // timed rows gets a datetime though its time is empty.
      if (!layout.dated || std::isnan(r.elapsed)) return at;
      return put_datetime(
          at, layout,
          first_place + static_cast<time_units>(std::llround(r.elapsed * units_per_second)));
    case export_column::v0: return put_value(at, r.row.v0);
    case export_column::v1: return put_value(at, r.row.v1);
    case export_column::v2: return put_value(at, r.row.v2);
  }
  return at;
}

char* put_rows(const text_layout& layout, const export_row* rows, std::size_t count,
               time_units first_place, char* at) {
  const char separator = layout.tabs ? '\t' : ',';
  // The layout needs at least one column, or this subtraction wraps around. The last column is
  // written outside the inner loop, so no separator trails the line.
  const std::size_t last = layout.columns.size() - 1;
  sample_text sample;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < last; ++k) {
      at = put_field(at, layout, layout.columns[k], rows[i], first_place, sample);
      *at++ = separator;
    }
    at = put_field(at, layout, layout.columns[last], rows[i], first_place, sample);
    if (!layout.tabs) *at++ = '\r';
    *at++ = '\n';
  }
  return at;
}

void append_rows(const text_layout& layout, const export_row* rows, std::size_t count,
                 time_units first_place, std::string& out) {
  const std::size_t before = out.size();
  // The string grows to the upper bound, then is cut to what was written; with `count` 0 it stays
  // as it was.
  out.resize(before + count * most_line_bytes);
  char* const end = put_rows(layout, rows, count, first_place, out.data() + before);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace sampledump
