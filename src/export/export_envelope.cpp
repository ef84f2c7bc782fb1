#include "export/export_envelope.h"

#include <charconv>
#include <cmath>
#include <type_traits>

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
  out += tabs ? "\n" : "\r\n";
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
    out += tabs ? "\n" : "\r\n";
  }
}

}  // namespace sampledump
