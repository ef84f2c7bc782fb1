/*
 * Gathers a stream of segment periodograms into a bounded grid of sums and reads means back from
 * it. start_spectrogram fixes the row layout, add_segment puts each segment into the last column,
 * joining columns when there is no room, and column_power divides a sum by its counts only when
 * asked. The sums lie flat by column, then channel, then row, so the column list and the sums have
 * to change size together.
 */
#include "spectrum/spectrogram.h"

#include <utility>

namespace sampledump {
namespace {

std::size_t column_values(const spectrogram& s) {
  return static_cast<std::size_t>(s.channels) * s.rows;
}

// Joins the columns two by two.
void join_columns(spectrogram& s) {
  const std::size_t values = column_values(s);
  const std::size_t n = s.columns.size();
  // Works in place, since `to` never passes `from`. Five columns become three: 0 and 1, 2 and 3,
  // then 4 alone with its own segment count.
  for (std::size_t to = 0, from = 0; from < n; ++to, from += 2) {
    spectrogram_column joined = s.columns[from];
    double* into = s.sums.data() + to * values;
    const double* a = s.sums.data() + from * values;
    for (std::size_t v = 0; v < values; ++v) into[v] = a[v];
    if (from + 1 < n) {
      const spectrogram_column& b = s.columns[from + 1];
      joined.segments += b.segments;
      joined.last_sample = b.last_sample;
      const double* bs = a + values;
      for (std::size_t v = 0; v < values; ++v) into[v] += bs[v];
    }
    s.columns[to] = joined;
  }
  s.columns.resize((n + 1) / 2);
  s.sums.resize(s.columns.size() * values);
  s.per_column *= 2;
}

}  // namespace

void start_spectrogram(spectrogram& s, std::size_t width, int channels, std::vector<double> factors,
                       std::size_t most_rows) {
  s = {};
  s.width = width < 2 ? 2 : width;
  s.channels = channels;
  s.bins = factors.size();
  // Both divisions round up, so the rows never exceed `most_rows`: 2049 bins in at most 512 rows
  // give 5 bins a row and 410 rows. Neither `most_rows` nor the count of factors may be 0, as each
  // leads to a divisor.
  s.bins_per_row = (s.bins + most_rows - 1) / most_rows;
  s.rows = (s.bins + s.bins_per_row - 1) / s.bins_per_row;
  s.factors = std::move(factors);
}

void add_segment(spectrogram& s, const double* power, std::uint64_t last_sample,
                 const timed_mark& latest) {
  if (s.columns.empty() || s.columns.back().segments >= s.per_column) {
    if (s.columns.size() == s.width) join_columns(s);
  }
  // Asked again because a join doubles per_column and may leave room in the last column. Five full
  // columns of one segment leave a last column with 1 of 2; four leave it full, and a new one
  // starts.
  if (s.columns.empty() || s.columns.back().segments >= s.per_column) {
    s.columns.push_back({0, last_sample, last_sample, latest});
    s.sums.resize(s.columns.size() * column_values(s), 0.0);
  }
  spectrogram_column& c = s.columns.back();
  ++c.segments;
  c.last_sample = last_sample;
  double* sums = s.sums.data() + (s.columns.size() - 1) * column_values(s);
  for (int ch = 0; ch < s.channels; ++ch) {
    const double* p = power + static_cast<std::size_t>(ch) * s.bins;
    double* row = sums + static_cast<std::size_t>(ch) * s.rows;
    for (std::size_t k = 0; k < s.bins; ++k) row[k / s.bins_per_row] += p[k] * s.factors[k];
  }
}

double column_power(const spectrogram& s, std::size_t c, int channel, std::size_t row) {
  const spectrogram_column& col = s.columns[c];
  const std::size_t first_bin = row * s.bins_per_row;
  // The last row may hold fewer bins: of 2049 bins at 5 a row, row 409 starts at bin 2045 and
  // averages 4.
  const std::size_t bins =
      first_bin + s.bins_per_row <= s.bins ? s.bins_per_row : s.bins - first_bin;
  const double sum =
      s.sums[c * column_values(s) + static_cast<std::size_t>(channel) * s.rows + row];
  return sum / static_cast<double>(col.segments) / static_cast<double>(bins);
}

}  // namespace sampledump
