// The envelope pyramid of a recording: levels of blocks of 2^shift samples, each block's
// channels summed up (minimum, maximum, mean), each level's blocks twice as wide as the finer
// level's, so that a view of any range draws from the coarsest level whose blocks still fit its
// columns. Beside the finest level, the first timed sample of each of its blocks, for the time
// axis. Memory stays bounded whatever the recording's length: once the finest level holds too
// many blocks it is dropped, and the next becomes the finest.
//
// Samples are numbered from 1; block i of a level holds samples i * 2^shift + 1 on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/column_view.h"
#include "index/kept_values.h"
#include "overview/columns.h"

namespace sampledump {

// A whole block of a part, exact: each channel's figures.
struct exact_block {
  std::int16_t min[3];
  std::int16_t max[3];
  std::int64_t sum[3];
  std::uint64_t squares[3];
};

// One level: per whole block each channel's minimum, maximum and mean, kept small, and the open
// block still filling, which holds the samples after the last whole block that no finer level
// holds.
struct envelope_level {
  int shift = 0;
  std::vector<std::int16_t> min[3];
  std::vector<std::int16_t> max[3];
  std::vector<float> mean[3];
  sample_column open;
};

struct envelope_pyramid {
  std::size_t finest_limit = 0;        // the most blocks the finest level holds
  std::vector<envelope_level> levels;  // finest first
  std::vector<timed_mark> marks;       // the first timed sample of each finest block; 0: none
  // The clock's gaps and steps back at the samples of each finest block (none past the end).
  std::vector<std::uint32_t> gaps;
  std::vector<std::uint32_t> step_backs;
  // A range's part (start_pyramid_part): no levels above the finest, whose blocks are kept
  // exact instead, the first holding only the range's samples, `head` fewer than a block's.
  bool part = false;
  std::uint64_t head = 0;
  std::vector<exact_block> exact;
};

// A pixel of a view drawn from the pyramid holds at least this many of its finest blocks, so
// that the blocks a pixel holds are as many as its neighbour's to within a quarter: no moire
// of the blocks against the pixels.
inline constexpr std::uint64_t least_blocks_a_pixel = 4;

// A view of this many samples or more draws from the pyramid with as little as one finest block
// a pixel, as a recording of a few GiB has blocks of a thousand samples or more: decoding so
// many again would take longer than a frame.
inline constexpr std::uint64_t most_decoded_again = std::uint64_t{1} << 20;

// Starts an empty pyramid whose finest blocks hold 2^finest_shift samples.
void start_pyramid(envelope_pyramid& p, int finest_shift, std::size_t finest_limit);

// The finest blocks' shift of a pyramid started at `shift` once it holds `samples` samples: it
// drops its finest level whenever that holds more than `limit` blocks.
int finest_shift_for(std::uint64_t samples, int shift, std::size_t limit);

// Starts the part of a pyramid that a range of a recording gives, its first sample being the
// one after `samples_before`: its blocks of 2^shift samples lie where the whole recording's lie,
// exact, so that append_part takes them into the pyramid of the samples before, as if one
// pyramid had taken every sample. `shift` is finest_shift_for the whole recording's samples.
void start_pyramid_part(envelope_pyramid& part, int shift, std::uint64_t samples_before);

// Takes a part that starts right after the last sample `p` holds, its open block included, into
// `p`; false, with `p` unchanged, when `p` is too small to have blocks as wide as the part's.
// The first timed samples and the clock's faults of the part's blocks are not taken.
bool append_part(envelope_pyramid& p, const envelope_pyramid& part);

// Samples the finest level's open block still takes before it is whole.
std::uint64_t room_in_finest(const envelope_pyramid& p);

// Notes the first timed sample of the finest open block, unless it has one; true when noted.
bool mark_finest(envelope_pyramid& p, const timed_mark& mark);

// Adds `count` samples, at most room_in_finest, to the finest open block; a whole block goes
// up the levels.
void add_to_finest(envelope_pyramid& p, const channel_stats (&channels)[3], std::uint64_t count);

// Notes a gap (or a step back) of the clock at sample `sample`.
void note_fault(envelope_pyramid& p, std::uint64_t sample, bool gap);

// Fills `out` with one column a device pixel of a view of samples [from, to] on `pixels`
// pixels: each the finest blocks whose middle falls in that pixel (index/pixel_grid.h), taken
// from the coarsest blocks of any level that make them up, with their first timed sample and
// their faults of the clock; and marks them (column_view.h). `whole` samples are in the
// pyramid, of `samples` in all (a record cut by the end of the data so far may add one). False
// when a pixel would hold fewer than least_blocks_a_pixel finest blocks, or in a view of
// most_decoded_again samples or more, fewer than one.
//
// With the values of the `whole` samples kept (kept_values.h), and `tail` the values of the
// one after them if there is one, each column's samples and channels are instead exactly its
// pixel's: its whole finest blocks from the pyramid, the samples at its edges outside them from
// the values; its first timed sample and faults stay those of its blocks.
bool pyramid_columns(const envelope_pyramid& p, std::uint64_t whole, std::uint64_t samples,
                     std::uint64_t from, std::uint64_t to, int pixels, column_view& out,
                     const kept_values* kept = nullptr, const int* tail = nullptr);

}  // namespace sampledump
