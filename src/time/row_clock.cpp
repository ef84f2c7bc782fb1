#include "time/row_clock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

#include "time/timeline.h"

namespace sampledump {

void seconds_of_rows(const sample_row* rows, std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const sample_row& row = rows[i];
    out[i] = row.timed
                 ? row.hour * 3600.0 + row.minute * 60.0 + row.second + row.subsecond / 10000.0
                 : std::nan("");
  }
}

// Writes `value` + `step` * k into out[k] for k from 1 to `count` - 1: the rows between two
// timed rows, spread evenly over the time between them.
// Speed: k converted from the index each time, not counted up in a double, which chained every
// element behind the previous addition's latency (a third of elapsed()'s time).
static void spread(double* out, std::size_t count, double value, double step) {
  const auto n = static_cast<std::int64_t>(count);
  for (std::int64_t k = 1; k < n; ++k) out[k] = value + step * static_cast<double>(k);
}

// The 8-byte word of a row group that holds the `timed` byte at `at`, masked to that byte.
static constexpr std::uint64_t byte_in_word(unsigned at) {
  return std::uint64_t{0xff} << 8 * (std::endian::native == std::endian::little ? at : 7 - at);
}

// The first timed row from `i` on, or `count`. Speed: most rows of a recording are untimed, so
// eight rows (96 bytes, twelve words) are tested at once for a timed byte, found at the row
// starts 0, 12, ..., 84: byte 0 or byte 4 of every third word, in turn. Row by row this scan
// took half of elapsed()'s time.
static std::size_t next_timed(const sample_row* rows, std::size_t i, std::size_t count) {
  static_assert(sizeof(sample_row) == 12 && offsetof(sample_row, timed) == 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(rows);
  for (; count - i >= 8; i += 8) {
    std::uint64_t w[12];
    std::memcpy(w, bytes + i * sizeof(sample_row), sizeof w);
    if (((w[0] | w[3] | w[6] | w[9]) & byte_in_word(0)) |
        ((w[1] | w[4] | w[7] | w[10]) & byte_in_word(4)))
      break;
  }
  while (i < count && !rows[i].timed) ++i;
  return i;
}

// The clock over the rows so far, and the last timed row it took.
struct elapsed_pass {
  timeline clock;
  std::size_t last = 0;  // the last timed row so far, if any
  bool any = false;
  double last_elapsed = 0;
};

// Takes the timed rows of rows[from, to) into `pass`. With `out`, also writes the elapsed
// seconds of every row from the one after the pass's last timed row up to the last timed row
// here: each untimed row when the timed row after it comes, from the two timed rows around it;
// rows before the first timed row are NaN.
static void run_elapsed(const sample_row* rows, std::size_t from, std::size_t to,
                        elapsed_pass& pass, double* out) {
  for (std::size_t i = next_timed(rows, from, to); i < to; i = next_timed(rows, i + 1, to)) {
    const sample_row& row = rows[i];
    advance_timeline(pass.clock, time_of_day({row.hour, row.minute, row.second, row.subsecond}),
                     i + 1);
    const double now = to_seconds(elapsed(pass.clock));
    if (out && !pass.any) {
      std::fill(out, out + i, std::numeric_limits<double>::quiet_NaN());
    } else if (out) {
      spread(out + pass.last, i - pass.last, pass.last_elapsed,
             (now - pass.last_elapsed) / static_cast<double>(i - pass.last));
    }
    if (out) out[i] = now;
    pass.last = i;
    pass.any = true;
    pass.last_elapsed = now;
  }
}

// Below this many rows a second thread costs more than it saves.
static constexpr std::size_t rows_for_two_threads = std::size_t{1} << 20;

// Writes one element in every 4 KiB of out[from, to), so that the pages are mapped (and zeroed
// by the system) before the values come: touched in a run of their own they took about half
// as long as when each was first touched by the pass.
static void map_pages(double* out, std::size_t from, std::size_t to) {
  constexpr std::size_t per_page = 4096 / sizeof(double);
  for (std::size_t i = from; i < to; i += per_page) out[i] = 0;
}

// The share of the rows that the first of two threads writes: it also runs the clock over them
// first, so it takes fewer.
static constexpr double first_share = 0.4;

// Speed: most of the time goes into mapping the result's fresh pages and reading the rows, so a
// large array is written by two threads. The first runs the clock without writing up to the
// first timed row from `first_share` of the rows on, while the second maps the pages of the
// rest; then each writes its own part, the second starting from the clock's state at that row.
void elapsed_of_rows(const sample_row* rows, std::size_t count, double* out) {
  elapsed_pass first;
  elapsed_pass second;
  std::size_t split = count;
  if (count >= rows_for_two_threads && std::thread::hardware_concurrency() >= 2)
    split =
        next_timed(rows, static_cast<std::size_t>(static_cast<double>(count) * first_share), count);
  if (split < count) {
    std::promise<elapsed_pass> clock_at_split;
    std::thread other([&, state = clock_at_split.get_future()]() mutable {
      map_pages(out, split + 1, count);
      second = state.get();
      run_elapsed(rows, split + 1, count, second, out);
    });
    elapsed_pass clock;
    run_elapsed(rows, 0, split + 1, clock, nullptr);
    clock_at_split.set_value(clock);
    map_pages(out, 0, split + 1);
    run_elapsed(rows, 0, split + 1, first, out);
    other.join();
  } else {
    run_elapsed(rows, 0, count, first, out);
    second = first;
  }
  const std::size_t written = second.any ? second.last + 1 : 0;
  std::fill(out + written, out + count, std::numeric_limits<double>::quiet_NaN());
}

}  // namespace sampledump

namespace sampledump {

// Writes out[k] = value + step * (since + k), the rows spread from a timed row `since` rows before
// out[0] to one `distance` rows after it, for k below `count`; step as run_elapsed takes it.
static void spread_from(double* out, std::size_t count, std::uint64_t since, double value,
                        double to, std::uint64_t distance) {
  const double step = (to - value) / static_cast<double>(distance);
  for (std::size_t k = 0; k < count; ++k)
    out[k] = value + step * static_cast<double>(static_cast<std::int64_t>(since + k));
}

void elapsed_of_stretch(const sample_row* rows, std::size_t count, const stretch_clock& around,
                        double* out) {
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  const bool before = around.clock.timed != 0;
  const double before_elapsed = to_seconds(elapsed(around.clock));
  const double after_elapsed = to_seconds(around.after_elapsed);
  const std::size_t first = next_timed(rows, 0, count);
  if (first == count) {  // no timed row: all lie between the timed rows around the stretch
    if (before && around.timed_after)
      spread_from(out, count, around.since_timed, before_elapsed, after_elapsed,
                  around.since_timed + around.to_timed);
    else
      std::fill(out, out + count, none);
    return;
  }
  elapsed_pass pass;
  pass.clock = around.clock;
  const sample_row& row = rows[first];
  advance_timeline(pass.clock, time_of_day({row.hour, row.minute, row.second, row.subsecond}),
                   first + 1);
  const double now = to_seconds(elapsed(pass.clock));
  if (before)
    spread_from(out, first, around.since_timed, before_elapsed, now, around.since_timed + first);
  else
    std::fill(out, out + first, none);
  out[first] = now;
  pass.last = first;
  pass.any = true;
  pass.last_elapsed = now;
  run_elapsed(rows, first + 1, count, pass, out);
  const std::size_t after = pass.last + 1;
  if (around.timed_after)
    spread_from(out + after, count - after, 1, pass.last_elapsed, after_elapsed,
                around.to_timed - pass.last);
  else
    std::fill(out + after, out + count, none);
}

}  // namespace sampledump
