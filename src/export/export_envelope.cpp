#include "export/export_envelope.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "text/csv.h"
#include "text/shortest.h"
namespace sampledump {

// HDF5 writes a row as it lies in memory, the padding after each channel's min and max too: it
// is cleared, and the fields are set one by one, as a copy of a whole channel may bring
// whatever lay in its padding.
static envelope_row row_of(const export_envelope& e) {
  envelope_row r;
  std::memset(&r, 0, sizeof r);
  r.first_sample = e.column.first;
  r.samples = e.column.count;
  r.first_elapsed = e.first_elapsed;
  for (int ch = 0; ch < 3; ++ch) {
    r.channels[ch].min = static_cast<std::int16_t>(e.column.channels[ch].min);
    r.channels[ch].max = static_cast<std::int16_t>(e.column.channels[ch].max);
    r.channels[ch].mean = mean(e.column.channels[ch], e.column.count);
  }
  return r;
}

void take_envelope_rows(export_envelope& e, const export_row* rows, std::size_t count,
                        std::vector<envelope_row>& done) {
  for (std::size_t i = 0; i < count; ++i) {
    const export_row& r = rows[i];
    if (e.column.count == 0) {
      e.column = sample_column{};
      e.column.first = r.sample;
      e.first_elapsed = r.elapsed;
    }
    add_value(e.column.channels[0], r.row.v0);
    add_value(e.column.channels[1], r.row.v1);
    add_value(e.column.channels[2], r.row.v2);
    if (++e.column.count == e.width) {
      done.push_back(row_of(e));
      e.column.count = 0;
    }
  }
}

void end_envelope(export_envelope& e, std::vector<envelope_row>& done) {
  if (e.column.count) done.push_back(row_of(e));
  e.column.count = 0;
}

// A timed row has come, `now` seconds: the rows that opened columns since the latest timed
// row get their share of the step, as take_rows spreads it, and every column done goes out.
static void spread_firsts(export_envelope& e, const export_clock& c, double now,
                          std::vector<envelope_row>& done) {
  const double step = (now - c.last_elapsed) / static_cast<double>(e.since_timed + 1);
  for (std::size_t k = 0; k < e.waiting.size(); ++k) {
    if (e.waiting_places[k])
      e.waiting[k].first_elapsed = c.last_elapsed + step * static_cast<double>(e.waiting_places[k]);
    done.push_back(e.waiting[k]);
  }
  e.waiting.clear();
  e.waiting_places.clear();
  if (e.first_waits) e.first_elapsed = c.last_elapsed + step * static_cast<double>(e.first_waits);
  e.first_waits = 0;
}

// The column is full: out, or to wait behind the columns that wait for a timed row.
static void close_column(export_envelope& e, std::vector<envelope_row>& done) {
  if (e.first_waits || !e.waiting.empty()) {
    e.waiting.push_back(row_of(e));
    e.waiting_places.push_back(e.first_waits);
  } else {
    done.push_back(row_of(e));
  }
  e.column.count = 0;
  e.first_waits = 0;
}

void take_envelope_samples(export_envelope& e, export_clock& c, const sample_row* rows,
                           std::size_t count, std::vector<envelope_row>& done) {
  for (std::size_t i = 0; i < count; ++i) {
    const sample_row& row = rows[i];
    double elapsed = std::numeric_limits<double>::quiet_NaN();
    if (row.timed) {
      std::int64_t day = 0;
      elapsed = take_timed_row(c, row, c.next_sample + i, day);
      if (e.since_timed) spread_firsts(e, c, elapsed, done);
      c.last_elapsed = elapsed;
      e.since_timed = 0;
    } else if (c.any) {
      ++e.since_timed;
    }
    if (e.column.count == 0) {
      e.column = sample_column{};
      e.column.first = c.next_sample + i;
      e.first_elapsed = elapsed;
      e.first_waits = row.timed ? 0 : e.since_timed;
    }
    add_value(e.column.channels[0], row.v0);
    add_value(e.column.channels[1], row.v1);
    add_value(e.column.channels[2], row.v2);
    if (++e.column.count == e.width) close_column(e, done);
  }
  c.next_sample += count;
}

// The elapsed seconds of a part's timed sample, `days` after the day of the part's first one,
// which is `first_days`: the clock's, from its day count and time of day, as take_timed_row
// works them out.
static double elapsed_at(const export_clock& c, std::int64_t days, time_units time) {
  return to_seconds(days * units_per_day + time - c.clock.first - c.first_elapsed);
}

// The first sample's elapsed seconds of a column that opens in part `p`, whose first timed
// sample lies `first_days` days after the range's first; `before` says whether a timed row came
// before the part, and `lead_step` is the spread's step from the latest one up to the part's
// first timed sample, if it has one. Sets e.first_elapsed, or e.first_waits.
static void open_in_part(export_envelope& e, const export_clock& c, const envelope_part& p,
                         const row_opening& o, std::int64_t first_days, bool before,
                         std::uint64_t since, double lead_step) {
  e.column = sample_column{};
  e.column.first = p.first_number + o.local;
  e.first_elapsed = std::numeric_limits<double>::quiet_NaN();
  e.first_waits = 0;
  switch (o.what) {
    case row_opening::kind::timed:
      e.first_elapsed = elapsed_at(c, first_days + o.days, o.time);
      break;
    case row_opening::kind::after:
      if (!o.next_known) {
        e.first_waits = o.local - o.timed_local;
      } else {
        const double last = elapsed_at(c, first_days + o.days, o.time);
        const double now = elapsed_at(c, first_days + o.next_days, o.next_time);
        const double step = (now - last) / static_cast<double>(o.next_local - o.timed_local);
        e.first_elapsed = last + step * static_cast<double>(o.local - o.timed_local);
      }
      break;
    case row_opening::kind::lead:
      if (!before) break;
      if (p.clock.any)
        e.first_elapsed = c.last_elapsed + lead_step * static_cast<double>(since + o.local + 1);
      else
        e.first_waits = since + o.local + 1;
      break;
  }
}

void fold_envelope_part(export_envelope& e, export_clock& c, const envelope_part& p,
                        std::vector<envelope_row>& done) {
  const part_clock& pc = p.clock;
  const bool before = c.any;
  const std::uint64_t since = e.since_timed;  // untimed rows since the latest timed one
  std::int64_t first_days = 0;
  double lead_step = 0;
  if (pc.any && !before) {
    std::int64_t day = 0;
    take_timed_row(c, pc.first_row, p.first_number + pc.first_local, day);
  } else if (pc.any) {
    first_days = e.last_days + (into_next_day(e.last_time, pc.first_time) ? 1 : 0);
    const double now = elapsed_at(c, first_days, pc.first_time);
    e.since_timed = since + pc.first_local;
    lead_step = (now - c.last_elapsed) / static_cast<double>(e.since_timed + 1);
    spread_firsts(e, c, now, done);
  }
  for (const envelope_piece& piece : p.pieces) {
    if (piece.opens) open_in_part(e, c, p, piece.opening, first_days, before, since, lead_step);
    for (int ch = 0; ch < 3; ++ch) merge_stats(e.column.channels[ch], piece.channels[ch]);
    e.column.count += piece.count;
    if (e.column.count == e.width) close_column(e, done);
  }
  if (pc.any) {
    e.last_days = first_days + pc.days;
    e.last_time = pc.last_time;
    c.last_elapsed = elapsed_at(c, e.last_days, pc.last_time);
    e.since_timed = p.samples - pc.last_local - 1;
  } else if (before) {
    e.since_timed = since + p.samples;
  }
}

void end_envelope_samples(export_envelope& e, std::vector<envelope_row>& done) {
  // No timed row comes after the rows still waiting: they have no elapsed seconds.
  for (std::size_t k = 0; k < e.waiting.size(); ++k) {
    if (e.waiting_places[k]) e.waiting[k].first_elapsed = std::numeric_limits<double>::quiet_NaN();
    done.push_back(e.waiting[k]);
  }
  e.waiting.clear();
  e.waiting_places.clear();
  if (e.first_waits) e.first_elapsed = std::numeric_limits<double>::quiet_NaN();
  e.first_waits = 0;
  end_envelope(e, done);
}

void append_envelope_header(bool tabs, std::string& out) {
  const char sep = tabs ? '\t' : ',';
  out += "first_sample";
  out += sep;
  out += "samples";
  out += sep;
  out += "first_elapsed";
  for (int ch = 0; ch < 3; ++ch)
    for (const char* what : {"min", "max", "mean"}) {
      out += sep;
      out += 'v';
      out += static_cast<char>('0' + ch);
      out += '_';
      out += what;
    }
  out += line_end_of(tabs);
}

void append_envelope_rows(bool tabs, const envelope_row* rows, std::size_t count,
                          std::string& out) {
  const char sep = tabs ? '\t' : ',';
  char text[32];
  const auto put = [&](auto value) {
    if constexpr (std::is_floating_point_v<decltype(value)>)
      out.append(text, put_double(text, value));
    else
      out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const envelope_row& r = rows[i];
    put(r.first_sample);
    out += sep;
    put(r.samples);
    out += sep;
    if (!std::isnan(r.first_elapsed)) put(r.first_elapsed);
    for (const envelope_row::channel& c : r.channels) {
      out += sep;
      put(c.min);
      out += sep;
      put(c.max);
      out += sep;
      put(c.mean);
    }
    out += line_end_of(tabs);
  }
}

}  // namespace sampledump
