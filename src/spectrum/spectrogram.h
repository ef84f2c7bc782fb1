// A spectrogram's columns: the segments' periodograms (spectrum.h), gathered into at most
// `width` columns over the order they come in. While they fit, each column holds one segment;
// once they would not, neighbouring columns are joined two by two and each column holds twice
// as many segments from then on, so a long range averages the segments that fall in a column
// and the memory stays that of `width` columns. Frequencies are gathered into at most
// `most_rows` rows the same way, neighbouring bins averaged. No I/O: the page can call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "time/marks.h"

namespace sampledump {

struct spectrogram_column {
  std::uint64_t segments = 0;
  std::uint64_t first_sample = 0;  // the first segment's last sample
  std::uint64_t last_sample = 0;   // the last segment's
  timed_mark mark;                 // the latest timed sample at its first segment's end
};

struct spectrogram {
  std::size_t width = 0;
  int channels = 0;
  std::size_t bins = 0;
  std::size_t rows = 0;
  std::size_t bins_per_row = 1;
  std::uint64_t per_column = 1;  // segments a column takes
  std::vector<double> factors;   // each bin's power is multiplied by its factor
  std::vector<spectrogram_column> columns;
  std::vector<double> sums;  // per column, channels rows of `rows` sums
};

// Readies `s` for segments of `bins` bins of `channels` channels, with the bins' factors.
void start_spectrogram(spectrogram& s, std::size_t width, int channels, std::vector<double> factors,
                       std::size_t most_rows);

// Takes one segment's periodograms, `channels` rows of bins.
void add_segment(spectrogram& s, const double* power, std::uint64_t last_sample,
                 const timed_mark& latest);

// The mean power of column `c`, channel `channel`, row `row`.
double column_power(const spectrogram& s, std::size_t c, int channel, std::size_t row);

}  // namespace sampledump
