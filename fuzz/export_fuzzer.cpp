// Fuzz target: the export's text (export_rows.h, export_text.h) against a plain model over the
// reference decoder's lines: each row's number, its time with its day, its elapsed seconds
// from the range's first timed row with the untimed rows spread between timed ones, its
// datetime and its values.
//
// The input is the whole file, header included; its last three bytes also choose the range's
// first and last sample, the columns' order and the size of the pieces the rows come in. The
// same rows are also written on threads (export_parallel.h), in blocks of a size those bytes
// pick. Any difference from the model prints both and aborts.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_parallel.h"
#include "export/export_text.h"
#include "io_kit.h"
#include "record/header.h"
#include "sinks/row_sink.h"

namespace {

using namespace sampledump;
using testing::bytes;

struct model_row {
  bool timed = false;
  std::string time;  // the line's, "HH:MM:SS.ffff"
  std::int64_t units = 0;
  std::string values[3];
};

std::vector<model_row> model_rows(const bytes& file) {
  std::vector<model_row> rows;
  std::istringstream lines(testing::reference_bytes(file).out);
  for (std::string line; std::getline(lines, line);) {
    model_row r;
    std::stringstream fields(line);
    std::getline(fields, r.time, '\t');
    for (std::string& v : r.values) std::getline(fields, v, '\t');
    int h = 0, m = 0, s = 0;
    long f = 0;
    r.timed = std::sscanf(r.time.c_str(), "%d:%d:%d.%ld", &h, &m, &s, &f) == 4;
    r.units = ((std::int64_t{h} * 60 + m) * 60 + s) * 10000 + f;
    rows.push_back(r);
  }
  return rows;
}

// The text the model expects for rows from..to (1-based, both included) in `columns`, with
// datetime counted from 2026-02-28.
// A datetime beyond 2026, which the model's calendar does not hold, takes the column out.
std::string model_text(const std::vector<model_row>& rows, std::size_t from, std::size_t to,
                       std::vector<export_column>& columns) {
  constexpr std::int64_t day = 864000000;
  std::vector<std::int64_t> days(rows.size()), places(rows.size());
  std::int64_t steps = 0, last = 0;
  bool any = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].timed) continue;
    if (any && last - rows[i].units > day / 2) ++steps;
    any = true;
    last = rows[i].units;
    places[i] = steps * day + rows[i].units;
    days[i] = places[i] / day + 1;
  }
  // Elapsed: from the range's first timed row; untimed rows between two spread evenly.
  std::vector<double> elapsed(rows.size(), std::nan(""));
  std::size_t previous = 0;
  bool seen = false;
  std::int64_t first_place = 0;
  for (std::size_t i = from - 1; i < to; ++i) {
    if (!rows[i].timed) continue;
    if (!seen) first_place = places[i];
    const double now = static_cast<double>(places[i] - first_place) / 10000;
    if (seen) {
      const auto n = static_cast<double>(i - previous);
      const double step = (now - elapsed[previous]) / n;
      for (std::size_t k = previous + 1; k < i; ++k)
        elapsed[k] = elapsed[previous] + step * static_cast<double>(k - previous);
    }
    elapsed[i] = now;
    previous = i;
    seen = true;
  }
  for (std::size_t i = from - 1; i < to; ++i) {
    const std::int64_t place = first_place + std::llround(elapsed[i] * 10000);
    if (!std::isnan(elapsed[i]) && (place < -50 * day || place > 300 * day))
      std::erase(columns, export_column::datetime);
  }
  std::string out;
  for (std::size_t i = from - 1; i < to; ++i) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) out += ',';
      char text[64];
      switch (columns[c]) {
        case export_column::sample: out += std::to_string(i + 1); break;
        case export_column::timed: out += rows[i].timed ? "1" : "0"; break;
        case export_column::time:
          if (rows[i].timed) out += std::to_string(days[i]) + "/" + rows[i].time;
          break;
        case export_column::elapsed:
          if (!std::isnan(elapsed[i]))
            out.append(text, std::to_chars(text, text + 64, elapsed[i]).ptr);
          break;
        case export_column::datetime:
          if (!std::isnan(elapsed[i])) {
            const std::int64_t place = first_place + std::llround(elapsed[i] * 10000);
            std::int64_t d = place / day, in_day = place % day;
            if (in_day < 0) {
              in_day += day;
              --d;
            }
            // 2026-02-28 plus d days, for d small enough to stay in 2026: the month table.
            static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            int month = 2, date = 28;
            std::int64_t left = d;
            while (left > 0) {
              if (++date > lengths[month - 1]) {
                date = 1;
                ++month;
              }
              --left;
            }
            while (left < 0) {
              if (--date < 1) {
                --month;
                date = lengths[month - 1];
              }
              ++left;
            }
            const auto s = in_day / 10000, f = in_day % 10000;
            std::snprintf(text, sizeof text, "2026-%02d-%02dT%02lld:%02lld:%02lld.%04lld", month,
                          date, static_cast<long long>(s / 3600),
                          static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60),
                          static_cast<long long>(f));
            out += text;
          }
          break;
        case export_column::v0: out += rows[i].values[0]; break;
        case export_column::v1: out += rows[i].values[1]; break;
        case export_column::v2: out += rows[i].values[2]; break;
      }
    }
    out += "\r\n";
  }
  return out;
}

int append_text(void* context, const char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

// Rows from..to of the file written on two threads, in blocks of `block` rows.
std::string threaded_text(const bytes& file, const text_layout& layout, std::size_t from,
                          std::size_t to, std::size_t block) {
  testing::memory_range range{file.data(), file.size()};
  auto in = std::make_unique<byte_stream>();
  open_stream(*in, testing::memory_source(range));
  if (!accept_header(*in)) return {};
  decoder_state state{};
  export_clock clock;
  start_export_clock(clock, 1, timeline{}, true);
  std::string got;
  {
    parallel_text text(layout, clock, append_text, &got, 2, block);
    for (std::size_t done = 0; done < to;) {
      sample_row* const rows = text.next_rows();
      row_sink out{rows, std::min(text.capacity(), to - done), 0};
      fill_rows(*in, state, out);
      const std::size_t before = done + 1 < from ? std::min(out.len, from - 1 - done) : 0;
      text.take(before, before, out.len);
      done += out.len;
      if (out.len < out.capacity) break;
    }
    text.finish();
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes file(data, data + size);
  const std::vector<model_row> rows = model_rows(file);
  if (rows.empty()) return 0;
  const auto byte = [&](std::size_t back) { return size > back ? data[size - 1 - back] : 0; };
  const std::size_t from = 1 + byte(0) % rows.size();
  const std::size_t to = from + byte(1) % (rows.size() - from + 1);
  // Every column once, in an order the byte picks: rotated, and the first two swapped.
  std::vector<export_column> columns;
  for (int k = 0; k < 8; ++k) columns.push_back(static_cast<export_column>((k + byte(2) % 8) % 8));
  if (byte(2) & 0x80) std::swap(columns[0], columns[1]);
  const std::size_t piece = 1 + byte(2) % 7;

  const std::string want = model_text(rows, from, to, columns);
  text_layout layout;
  layout.columns = columns;
  layout.dated = true;
  std::string error;
  parse_date("2026-02-28", layout.date_days, error);
  // The rows, decoded by the row sink a few at a time, as the page's steps give them.
  testing::memory_range range{file.data(), file.size()};
  auto in = std::make_unique<byte_stream>();
  open_stream(*in, testing::memory_source(range));
  if (!accept_header(*in)) return 0;
  decoder_state state{};
  export_clock clock;
  start_export_clock(clock, 1, timeline{}, true);
  std::vector<sample_row> block(piece);
  std::vector<export_row> ready;
  std::string got;
  std::size_t done = 0;
  while (done < to) {
    row_sink out{block.data(), block.size(), 0};
    fill_rows(*in, state, out);
    for (std::size_t i = 0; i < out.len; ++i, ++done) {
      if (done + 1 < from) {
        pass_rows(clock, &block[i], 1);
      } else if (done + 1 <= to) {
        take_rows(clock, &block[i], 1, ready);
      }
    }
    append_rows(layout, ready.data(), ready.size(), clock.first_place, got);
    ready.clear();
    if (out.len < out.capacity) break;
  }
  end_rows(clock, ready);
  append_rows(layout, ready.data(), ready.size(), clock.first_place, got);
  if (got != want) {
    std::fprintf(stderr, "rows %zu to %zu, pieces of %zu\nexport:\n%s\nmodel:\n%s\n", from, to,
                 piece, got.c_str(), want.c_str());
    std::abort();
  }
  const std::size_t rows_a_block = 1 + (byte(0) ^ byte(1)) % 11;
  const std::string threaded = threaded_text(file, layout, from, to, rows_a_block);
  if (threaded != want) {
    std::fprintf(stderr, "rows %zu to %zu, blocks of %zu on threads\nexport:\n%s\nmodel:\n%s\n",
                 from, to, rows_a_block, threaded.c_str(), want.c_str());
    std::abort();
  }
  return 0;
}
