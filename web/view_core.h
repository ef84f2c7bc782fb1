// The page's decoder: a recording fed in pieces of any size, decoded by the record loop into a
// bounded envelope and checkpoints, and stretches decoded again from a checkpoint on demand.
//
// The browser hands a file over in pieces whose ends fall anywhere, and a followed file grows
// while it is read, so a piece is decoded only up to the end of its last whole record; the bytes
// of a record cut by the piece's end wait for the next piece. Only when the data ends for now
// is such a record read as the tool reads a record cut by the end of the file, into a copy of
// the decoder's state, so more bytes can still complete it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record/decoder_state.h"
#include "sample_row.h"

namespace sampledump::view {

// Bytes decoded in whole records, piece by piece.
struct decode_run {
  decoder_state state;
  std::vector<unsigned char> work;  // the bytes not yet decoded, then room for the next piece
  std::size_t pending = 0;          // bytes at the front of `work` not yet decoded
  std::uint64_t offset = 0;         // file offset of work[0]
  std::uint64_t samples = 0;        // samples decoded so far
  std::uint64_t records[256] = {};  // whole records seen, by tag byte
};

// Where decoding can start again: the state and byte offset just after a sample.
struct checkpoint {
  std::uint64_t offset = 0;
  std::uint64_t sample = 0;  // samples before this point
  decoder_state state;
  bool clock_any = false;  // the clock there: whether a timed sample came, the day, the time
  std::uint32_t day = 1;
  std::int64_t clock_last = 0;
};

// Minimum, maximum and sum of samples, per channel.
struct channel_stats {
  int min[3] = {0, 0, 0};
  int max[3] = {0, 0, 0};
  std::int64_t sum[3] = {0, 0, 0};
  std::uint64_t count = 0;
};

// One level of the envelope: per block of 2^shift samples, each channel's minimum, maximum and
// mean, and an open block still filling.
struct envelope_level {
  int shift = 0;
  std::vector<std::int16_t> min[3];
  std::vector<std::int16_t> max[3];
  std::vector<float> mean[3];
  channel_stats open;  // the samples after the last whole block that no finer level holds
};

// A timed sample: where it is, its day and its time of day as it prints.
struct time_anchor {
  std::uint64_t sample = 0;
  std::uint32_t day = 0;
  std::uint16_t subsecond = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
};

// The time of a timed sample, read on as the days roll over.
struct clock_state {
  bool any = false;
  std::uint32_t day = 1;
  std::uint64_t anomalies = 0;  // steps back in time of less than half a day
  // Times in ten-thousandths of a second, the unit of the printed sub-second digits, so
  // differences are exact: of day for the latest timed sample, else since 00:00 of day 1.
  std::int64_t last = 0;
  std::int64_t first_ticks = 0;
  std::int64_t last_ticks = 0;
  decoder_state first;  // the first and latest timed samples, for their printed time
  decoder_state latest;
};

// How many blocks the finest level may hold before it is folded into the next, and how many
// checkpoints there may be before every other one is dropped: together about 30 MB at most.
struct memory_limits {
  std::size_t finest_blocks = std::size_t{1} << 19;
  std::size_t checkpoints = std::size_t{1} << 14;
};

// Everything the page keeps of a whole recording: bounded whatever its length.
struct recording_view {
  decode_run run;
  int header = 0;  // 0 still unread, 1 accepted, -1 not a recording
  memory_limits limits;
  std::vector<envelope_level> levels;  // finest first
  std::vector<checkpoint> checkpoints;
  std::uint64_t checkpoint_every = 0;
  // The first timed sample of each block of the finest level; sample UINT64_MAX where none.
  std::vector<time_anchor> anchors;
  channel_stats totals;
  std::uint64_t timed = 0;
  clock_state clock;
  // What the last pause in the data left: a record cut by it, and that record's sample.
  bool cut = false;
  unsigned char cut_tag = 0;
  bool tail = false;
  sample_row tail_row{};
  decoder_state tail_state;
};

// Starts a recording: empty, header unread.
void start_recording(recording_view& rec, memory_limits limits = {});

// Room for `size` more bytes at the end of the bytes not yet decoded.
unsigned char* piece_room(decode_run& run, std::size_t size);

// Decodes the `size` bytes written into piece_room, up to the end of the last whole record.
// Returns rec.header: -1 when the file is no recording.
int feed_recording(recording_view& rec, std::size_t size);

// The data ends here for now: reads a record cut by the end as the tool would, without
// consuming it. A header still short of four bytes makes the file no recording.
void pause_recording(recording_view& rec);

// Samples the tool prints for the bytes fed so far, the cut record's included.
std::uint64_t sample_count(const recording_view& rec);

// The summary as JSON: the same keys and values as sampledump-info --json prints.
std::string summary_json(const recording_view& rec, const std::string& path);

// Columns of a range of samples drawn from the envelope.
struct columns {
  std::vector<double> first;  // first sample of each column, counted from 0
  std::vector<double> last;
  std::vector<std::int16_t> min[3];
  std::vector<std::int16_t> max[3];
  std::vector<float> mean[3];
  std::vector<std::uint8_t> timed;  // per column of one sample: whether it is timed
};

// The finest block size the envelope holds, in samples.
std::uint64_t finest_block(const recording_view& rec);

// Fills `out` with at most `width` columns over samples [from, to] (counted from 0), each the
// union of whole blocks of one level; false when the range is finer than the envelope holds.
bool envelope_columns(const recording_view& rec, std::uint64_t from, std::uint64_t to, int width,
                      columns& out);

// Up to `count` anchors in [from, to], spread over the range.
std::vector<time_anchor> anchors_in(const recording_view& rec, std::uint64_t from, std::uint64_t to,
                                    int count);

// The checkpoint at or before sample `sample`.
const checkpoint& checkpoint_before(const recording_view& rec, std::uint64_t sample);

// Samples [from, to] decoded again from a checkpoint, with the state after the last one.
struct stretch {
  decode_run run;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::vector<sample_row> rows;    // samples from `from` on
  std::vector<time_anchor> times;  // the timed ones among them
  clock_state clock;
  bool ended = false;  // the data ended before `to`
};

// Starts decoding [from, to] at the checkpoint before `from`; returns its byte offset.
std::uint64_t start_stretch(const recording_view& rec, stretch& s, std::uint64_t from,
                            std::uint64_t to);

// Decodes the `size` bytes written into piece_room(s.run, ...); true once sample `to` is in.
bool feed_stretch(stretch& s, std::size_t size);

// The data ends before `to`: a record cut by the end is read as the tool reads it.
void end_stretch(stretch& s);

// Columns over samples [from, to] of a stretch that holds them: one per sample when they are
// no more than `width`, else at most `width` columns of whole samples.
void stretch_columns(const stretch& s, std::uint64_t from, std::uint64_t to, int width,
                     columns& out);

// Up to `count` timed samples of a stretch in [from, to], spread over the range.
std::vector<time_anchor> stretch_anchors(const stretch& s, std::uint64_t from, std::uint64_t to,
                                         int count);

// The line the tool prints for a sample, with its line end.
std::string line_text(const sample_row& row);

// The time prefix of a timed sample as the tool prints it, without the tab.
std::string time_text(const decoder_state& state);
std::string time_text(const time_anchor& anchor);

}  // namespace sampledump::view
