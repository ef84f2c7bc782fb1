// The envelope of sampledump's lines: for each column of consecutive samples, per channel the
// smallest, largest and mean value, and the first timed sample's time, so that a plot of any
// number of samples loses no peak.
//
// Samples are numbered from 1 in the order of the lines, as sampledump-plot's x axis numbers them.
// A run covers the samples `from` to `to` (inclusive; `to` past the last line means "to the
// end") with at most `most_columns` columns, all `width` samples wide but the last one, which
// may hold fewer: sample i lands in column (i - from) / width, and `width` is the smallest power
// of two for which the range's samples fill no more than `most_columns` columns. That width is
// found in one pass with no idea of the sample count: columns start one sample wide, and each
// time one more column would be needed, neighbouring pairs merge and the width doubles. With
// no more samples in the range than columns, each sample is its own column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace envelope {

// The longest time field, "255:255:255.65534".
inline constexpr std::size_t longest_time = 17;

// The longest line sampledump writes, "255:255:255.65534\t-256\t-256\t-256\n".
inline constexpr std::size_t longest_line = 33;

// The most columns a run may ask for: a few screens wide, and memory stays a few MiB.
inline constexpr std::size_t column_limit = 65536;

// One line of sampledump output.
struct sample_line {
  int value[3] = {};
  const char* time = nullptr;  // the time field of a timed line, nullptr for an untimed one
  std::size_t time_size = 0;
};

// A time field copied out of its line, as text.
struct time_text {
  std::uint64_t sample = 0;  // its sample number; 0 when there is none
  std::uint8_t size = 0;
  char text[longest_time + 1] = {};  // NUL-terminated
};

// Consecutive samples, summed up.
struct column {
  std::uint64_t first = 0;  // number of its first sample
  std::uint64_t count = 0;
  std::int32_t min[3] = {};
  std::int32_t max[3] = {};
  std::int64_t sum[3] = {};
  time_text first_time;  // its first timed sample, if any
};

// A run over a range of samples.
struct envelope {
  std::uint64_t from = 1;
  std::uint64_t to = UINT64_MAX;
  std::size_t most_columns = 1;
  std::uint64_t width = 1;           // samples per column
  std::vector<column> columns;       // capacity most_columns, reserved at the start
  std::uint64_t left_in_column = 0;  // samples the last column still takes before it is full
  std::uint64_t lines = 0;           // samples read, in the range or not
  std::uint64_t in_range = 0;
  std::uint64_t timed_in_range = 0;
  time_text first_time;  // the first and the last timed sample in the range
  time_text last_time;
};

// Parses the line that starts at `p`; returns the byte after its newline, or nullptr when it is
// not a line sampledump writes. It reads no further than the first byte that cannot continue
// the line, so a NUL after the data stops it without a length.
const char* parse_line(const char* p, sample_line& line);

// Starts an empty run over samples from..to in at most most_columns (at least 1) columns.
void start_envelope(envelope& env, std::uint64_t from, std::uint64_t to, std::size_t most_columns);

// Reads lines from `in` to its end and adds them. Returns 0; or 1 after a message on `err`
// that names the first line that is not sampledump output, or the read error.
int read_samples(std::FILE* in, envelope& env, std::FILE* err);

// Writes the run: a summary line and a header line, both starting with '#', then one line per
// column, "first last min0 max0 mean0 min1 max1 mean1 min2 max2 mean2 timed_at time", with
// "0 -" for a column without a timed sample. Returns false when writing failed.
bool write_envelope(std::FILE* out, const envelope& env);

// The whole program over the given streams; returns its exit status.
int envelope_main(int argc, const char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace envelope
