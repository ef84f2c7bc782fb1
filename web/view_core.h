// The page's decoder: a recording fed in pieces of any size, run through the record loop into
// the overview (overview.h) and a bounded envelope of several levels with checkpoints, and
// stretches decoded again from a checkpoint when a view needs single samples.
//
// The browser hands a file over in pieces whose ends fall anywhere, and a followed file grows
// while it is read, so a piece is decoded only up to the end of its last whole record; the bytes
// of a record cut by the piece's end wait for the next piece. Only when the data ends for now
// is such a record read, as the tool reads a record cut by the end of the file, into copies of
// the state and the overview, so that more bytes can still complete it.
//
// Samples are numbered from 1, as the overview numbers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "overview.h"
#include "record/decoder_state.h"
#include "timeline.h"

namespace sampledump::view {

// Bytes decoded in whole records, piece by piece.
struct decode_run {
  decoder_state state;
  std::vector<unsigned char> work;  // the bytes not yet decoded, then room for the next piece
  std::size_t pending = 0;          // bytes at the front of `work` not yet decoded
  std::uint64_t offset = 0;         // file offset of work[0]
};

// Minimum, maximum and sum of each channel over `count` samples.
struct block_stats {
  channel_stats channels[3];
  std::uint64_t count = 0;
};

// One level of the envelope: per block of 2^shift samples, each channel's minimum, maximum and
// mean, and the open block still filling, which holds the samples after the last whole block
// that no finer level holds.
struct envelope_level {
  int shift = 0;
  std::vector<std::int16_t> min[3];
  std::vector<std::int16_t> max[3];
  std::vector<float> mean[3];
  block_stats open;
};

// A timed sample: its number, its day (counted from 1) and its time as it prints.
struct time_anchor {
  std::uint64_t sample = 0;  // 0: none
  std::uint32_t day = 0;
  clock_reading reading;
};

// How many blocks the finest level may hold before it is folded into the next, and how many
// checkpoints there may be before every other one is dropped: together about 30 MB at most.
struct memory_limits {
  std::size_t finest_blocks = std::size_t{1} << 19;
  std::size_t checkpoints = std::size_t{1} << 14;
};

// Everything the page keeps of a whole recording: bounded whatever its length.
struct recording_view {
  memory_limits limits;
  decode_run run;
  int header = 0;                      // 0 still unread, 1 accepted, -1 not a recording
  overview whole;                      // of the whole records decoded so far
  overview paused;                     // the same with the record cut by the last pause, if any
  std::vector<envelope_level> levels;  // finest first
  std::vector<time_anchor> anchors;    // the first timed sample of each finest block
  std::vector<checkpoint> checkpoints;
  std::uint64_t checkpoint_every = 0;
};

// Starts a recording: empty, header unread.
void start_recording(recording_view& rec, memory_limits limits = {});

// Room for `size` more bytes at the end of the bytes not yet decoded.
unsigned char* piece_room(decode_run& run, std::size_t size);

// Decodes the `size` bytes written into piece_room, up to the end of the last whole record.
// Returns rec.header: -1 once the file is known to be no recording.
int feed_recording(recording_view& rec, std::size_t size);

// The data ends here for now: reads a record cut by the end as the tool would, into
// rec.paused, without consuming it. A header still short of four bytes is no recording.
void pause_recording(recording_view& rec);

// Samples the tool prints for the bytes so far: those of whole records, and after a pause
// the cut record's.
std::uint64_t sample_count(const recording_view& rec);

// The summary as JSON: the same keys and values as sampledump-info --json prints.
std::string summary_json(const recording_view& rec, const std::string& path);

// Columns over a range of samples: per column its first and last sample number, per channel
// the minimum, maximum and mean, and for a column of one sample whether it is timed.
struct columns {
  std::vector<double> first;
  std::vector<double> last;
  std::vector<std::int16_t> min[3];
  std::vector<std::int16_t> max[3];
  std::vector<float> mean[3];
  std::vector<std::uint8_t> timed;
  std::vector<time_anchor> anchors;  // a few timed samples spread over the range, for the axis
};

// Fills `out` with at most `width` columns over samples [from, to] from the envelope, each the
// union of whole blocks of one level; false when the range is finer than the envelope holds.
bool envelope_columns(const recording_view& rec, std::uint64_t from, std::uint64_t to, int width,
                      columns& out);

// Samples decoded again from a checkpoint: an overview with an envelope of at most
// column_limit columns over [from, to], one sample a column when they fit.
struct stretch {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t offset = 0;  // where its bytes start in the file
  checkpoint start;
  overview decoded;
  bool complete = false;  // every sample from..to is in
};

// Readies `s` for samples [from, to]; returns the file offset its bytes start at.
std::uint64_t start_stretch(const recording_view& rec, stretch& s, std::uint64_t from,
                            std::uint64_t to);

// Decodes the stretch from `size` bytes at its offset, `at_end` when they run to the end of the
// file; true when they held every sample it wants (else more bytes are needed).
bool decode_stretch(stretch& s, const unsigned char* bytes, std::size_t size, bool at_end);

// Columns over [from, to], which the stretch holds, at most `width`; false when its columns
// are too wide for them.
bool stretch_columns(const stretch& s, std::uint64_t from, std::uint64_t to, int width,
                     columns& out);

// Where to look for the first timed sample at or after `target` (time since 00:00 of day 1):
// the samples [from, to] from the last anchor before it to the first anchor at or after it (or
// the end), where it lies if the clock only moves forward; false when there are no samples.
bool find_time(const recording_view& rec, time_units target, std::uint64_t& from,
               std::uint64_t& to);

// The first timed sample at or after `target` in the stretch, of those that open its columns
// (all of them when it holds one sample a column); 0 when none.
std::uint64_t stretch_find_time(const stretch& s, time_units target);

// The line the tool prints for sample `sample`, which the stretch holds one to a column;
// empty when it does not.
std::string stretch_line(const stretch& s, std::uint64_t sample);

}  // namespace sampledump::view
