#include "export/export_envelope.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "text/csv.h"
#include "text/shortest.h"
namespace sampledump {

static envelope_row row_of(const export_envelope& e) {
  envelope_row r{};
  r.first_sample = e.column.first;
  r.samples = e.column.count;
  r.first_elapsed = e.first_elapsed;
  for (int ch = 0; ch < 3; ++ch)
    r.channels[ch] = {static_cast<std::int16_t>(e.column.channels[ch].min),
                      static_cast<std::int16_t>(e.column.channels[ch].max),
                      mean(e.column.channels[ch], e.column.count)};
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
    if (++e.column.count == e.width) {
      if (e.first_waits || !e.waiting.empty()) {
        e.waiting.push_back(row_of(e));
        e.waiting_places.push_back(e.first_waits);
      } else {
        done.push_back(row_of(e));
      }
      e.column.count = 0;
      e.first_waits = 0;
    }
  }
  c.next_sample += count;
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
