// The cut: a piece of a recording as a recording of its own, whose lines are exactly the
// original's lines from one sample to another.
//
// A piece is the header, then what its first sample needs to decode the same (a C record with
// the offsets in force there, unless they are the zeros every decoder starts from), then the
// input's records copied as they are from the first sample's record on. It ends after the last
// sample's record, or, when it runs to the end of the input, at the end of the input. A record
// that the end of the input cuts short is written whole when it is a sample, with the values
// the decoder took for it (an A record's tick the least one that prints the same sub-second),
// and left out otherwise: its bytes would otherwise swallow whatever follows the piece.
//
// The record loop (record_loop.h) finds the record boundaries and counts the samples; the bytes
// are copied from the input's blocks as they go past, a block at a time. Nothing is formatted,
// and memory stays the same whatever the input's size: the input block and a few bytes kept
// from the block before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "record/format.h"
#include "sinks/write_fn.h"
#include "time/marks.h"
#include "time/timeline.h"

namespace sampledump {

// One recording being written: a writer (write_fn, line_sink.h) and what its decoder will hold.
struct piece_writer {
  write_fn write = nullptr;
  void* context = nullptr;
  int error = 0;              // the first failed write's error number; later output is dropped
  bool started = false;       // the header is out
  bool offsets_known = true;  // the decoder's offsets at the end of what is out are `offsets`
  std::int8_t offsets[3] = {0, 0, 0};
};

// Readies a writer for a new recording.
void open_piece(piece_writer& out, write_fn write, void* context);

// Writes the header if nothing is out yet; false once a write has failed. A piece whose input
// holds no sample is a recording all the same.
bool start_piece_output(piece_writer& out);

// Writes what a piece's first sample needs before its record: the header if nothing is out
// yet, and a C record with `offsets`, those in force there, unless the output's decoder holds
// them already.
void start_piece_at(piece_writer& out, const std::int8_t (&offsets)[3]);

// A piece's samples as they are numbered in its input, and the times of its first and last
// timed samples, with their days counted from the input's first timed sample (day 1).
struct piece_report {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool timed = false;
  clock_reading first_time;
  clock_reading last_time;
  std::int64_t first_day = 0;
  std::int64_t last_day = 0;
};

// The time of a piece's first or last timed sample, `day` and `reading` from its report, as
// every program prints it (time/marks.h): on the day day.h gives it, an hour past 23 counted
// as the later day it stands for.
inline dated_reading piece_time(std::int64_t day, const clock_reading& reading) {
  return {day + time_of_day(reading) / units_per_day, reading};
}

struct cut_sink;

// The record loop's cursor over a cut sink: the samples so far.
struct cut_cursor {
  std::uint64_t samples;
  cut_sink* sink;
};
inline bool operator>(cut_cursor a, cut_cursor b) { return a.samples > b.samples; }
inline std::ptrdiff_t operator-(cut_cursor a, cut_cursor b) {
  const std::uint64_t d = a.samples - b.samples;
  return d > PTRDIFF_MAX ? PTRDIFF_MAX : static_cast<std::ptrdiff_t>(d);
}

// What the record loop tells the cut: the samples counted, where it must stop, the days, and
// a record cut short by the end of the input.
struct cut_sink {
  std::uint64_t samples = 0;
  std::uint64_t stop = 0;  // the loop stops at the boundary after this sample
  bool stopped = false;
  std::uint64_t start = 0;                 // looking for a piece: where its first record starts
  bool timed = false;                      // a timed sample has been read:
  time_units last_time = 0;                // the latest one's time of day
  std::int64_t next_days = 0;              // steps into the next day so far
  std::uint64_t report_from = UINT64_MAX;  // the timed samples from here on go in `report`
  piece_report report;
  bool cut = false;
  std::uint8_t cut_tag = 0;
  std::uint64_t cut_offset = 0;
  const byte_stream* stream = nullptr;  // the input, for where a record lies
  // Pieces by time (cut_by_time): boundaries every `every` on the time line from the first
  // timed sample's place, and the first timed sample at or after `end_place` ends a piece.
  time_units every = 0;
  time_units first_place = 0;
  time_units end_place = INT64_MAX;
  // The timed sample that ended a piece: read already, the next piece's first sample.
  bool ended = false;
  std::uint64_t ended_sample = 0;
  std::uint64_t ended_at = 0;   // where its record starts (UINT64_MAX until note_cut says)
  std::uint64_t ended_end = 0;  // where it ends
  decoder_state ended_state;    // the decoder's state just after it
  piece_report next_report;     // the next piece's, from that sample on
};

// The last bytes of the input before its current block, kept because a record, and so a
// piece, may start there: at most one record's length before the block.
inline constexpr std::size_t cut_carry = longest_record;

// One input being cut: its stream, the decoder's state, the sink, and where its bytes go.
struct cut_reader {
  byte_source source;  // the input; the stream reads through the copier in front of it
  decoder_state state;
  cut_sink sink;
  piece_writer* out = nullptr;    // while a piece is being copied
  std::uint64_t copy_from = 0;    // the input's next byte to go out
  bool found = false;             // find_piece has read the next piece's first sample:
  std::uint64_t piece_start = 0;  // its record starts here
  bool write_failed = false;
  unsigned char carry[cut_carry];
  std::uint64_t carry_at = 0;
  std::size_t carry_len = 0;
  byte_stream stream;
};

enum class cut_status {
  done,
  not_a_recording,  // no "KM01" header
  no_sample,        // the input ends before the piece's first sample
  read_error,
  write_error,
};

// Starts reading an input: checks its header. `r` is large (its stream's block): keep it off
// the stack.
cut_status open_cut(cut_reader& r, byte_source source);

// Starts reading an input at a record boundary `offset` past its header, where an earlier pass
// left the decoder in `state` after `samples` samples (an index's checkpoint), so that a piece
// far into a file is cut without reading what lies before it. The days of the reports count
// from the first timed sample read from there.
void open_cut_at(cut_reader& r, byte_source source, std::uint64_t offset,
                 const decoder_state& state, std::uint64_t samples);

// Reads on to just after sample `n`, or to the end of the input; returns the samples read.
std::uint64_t skip_samples(cut_reader& r, std::uint64_t n);

// Reads on to the end of the input, as skip_samples does, and says whether a C record was
// read: for a chunk of the parallel pass, whose offsets at its end are then the decoder's.
std::uint64_t read_chunk(cut_reader& r, bool& offsets_read);

// Reads on to the end of the next sample's record, the first of the next piece, without
// writing anything; false when the input ends (or fails) before it. copy_piece goes on from
// there, so that a caller may open a piece's output only once it knows there is a piece.
bool find_piece(cut_reader& r);

// From here on, copy_piece also ends a piece before the first timed sample at or after the
// next boundary, the boundaries lying every `every` (> 0) on the time line from the first timed
// sample. That sample, read already, starts the next piece.
void cut_by_time(cut_reader& r, time_units every);

// Writes the samples from the next one to sample `to` (to the end of the input for
// UINT64_MAX) to `out`, which gets a header first if it has none, and fills `report`. Returns
// no_sample, with nothing written, when the input ends before the piece's first sample.
//
// A piece ends at a record boundary that the loop stops at, after its last sample. A piece by
// time ends before a record the loop has already read, the first timed sample at or after a
// boundary: at that record's start, which is still in the carry or the block, since the
// copier holds back one record's length and the loop stops within the block it was in.
cut_status copy_piece(cut_reader& r, std::uint64_t to, piece_writer& out, piece_report& report);

// An A or an a record cut short by the end of the input, written whole with the values the
// decoder took for it; returns its length.
std::size_t rebuild_sample(std::uint8_t tag, const decoder_state& s, unsigned char* into);

}  // namespace sampledump
