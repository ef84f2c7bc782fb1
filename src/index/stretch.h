// A stretch: samples decoded again from the index's checkpoint before them, into an overview
// with an envelope of at most column_limit columns, one sample a column when they fit, and when
// they do not, beside it each sample's values. A view too fine for the pyramid draws from it,
// and a single sample's line and values come from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/column_view.h"
#include "index/recording_index.h"
#include "overview/overview.h"
#include "sinks/sample_row.h"
#include "time/marks.h"

namespace sampledump {

struct stretch {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t offset = 0;  // where its bytes start in the file
  checkpoint start;
  overview decoded;
  // When its columns are wider than a sample: the values of samples from on, three a sample,
  // so that a view's pixels hold exactly their samples (6 bytes a sample).
  std::vector<std::int16_t> values;
  bool complete = false;  // every sample from..to is in
};

// Readies `s` for samples [from, to]; returns the file offset its bytes start at.
std::uint64_t start_stretch(const recording_index& rec, stretch& s, std::uint64_t from,
                            std::uint64_t to);

// Decodes the stretch from `size` bytes at its offset, `at_end` when they run to the end of the
// file; true when they held every sample it wants (else more bytes are needed).
bool decode_stretch(stretch& s, const unsigned char* bytes, std::size_t size, bool at_end);

// One column a device pixel of a view of samples [from, to], which the stretch holds, on
// `pixels` pixels: each exactly the samples of that pixel (index/pixel_grid.h), with fewer
// samples than pixels each sample a column of its own. Where the stretch's columns are wider
// than a sample, a column's first timed sample and faults of the clock are those of the
// stretch's columns whose middle falls in its pixel; with one sample a column, the faults of the
// clock counted are those between the view's samples, as a range counts them. False when its
// columns are wider than a pixel's samples.
bool stretch_columns(const stretch& s, std::uint64_t from, std::uint64_t to, int pixels,
                     column_view& out);

// Sample `sample` as the tool prints it, when the stretch holds it one to a column; false when
// it does not.
bool stretch_row(const stretch& s, std::uint64_t sample, sample_row& row);

// The time of sample `sample` with its day (time/marks.h), when the stretch holds it one to a
// column and it is timed; else none (day 0).
dated_reading stretch_time(const stretch& s, std::uint64_t sample);

// The timed sample nearest samples [from, to] that the stretch holds one a column: the first in
// them, or the nearer of the last before them and the first after; none when it holds none.
timed_mark nearest_timed(const stretch& s, std::uint64_t from, std::uint64_t to);

}  // namespace sampledump
