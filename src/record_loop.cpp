#include "record_loop.h"

#include <algorithm>

#include "record/record_reader.h"
#include "sample_line.h"

namespace sampledump {

// The record loop writes through a cursor into one of two sinks, chosen at compile time so
// that each path compiles to what it would be if written for that sink alone: text lines
// into a line_sink's block (the cursor is a char*), or sample rows into a row_sink's buffer
// (the cursor is a sample_row*). Each sink gives the same few operations, overloaded below.

// Writes an A record's line or row at `at`; returns the end.
static inline char* put_timed(char* at, const decoder_state s) { return print_timed_line(at, s); }
static inline sample_row* put_timed(sample_row* at, const decoder_state s) {
  return put_timed_row(at, s);
}

// Writes an a record's line or row at `at`; returns the end.
static inline char* put_untimed(char* at, const decoder_state s) {
  return print_untimed_line(at, s);
}
static inline sample_row* put_untimed(sample_row* at, const decoder_state s) {
  return put_untimed_row(at, s);
}

// The most one record writes, in cursor steps.
static constexpr std::size_t most_per_record(const char*) { return longest_line; }
static constexpr std::size_t most_per_record(const sample_row*) { return 1; }

// Where the next line or row goes.
static inline char* sink_cursor(line_sink& out) { return out.block + out.len; }
static inline sample_row* sink_cursor(row_sink& out) { return out.rows + out.len; }

// The last cursor from which one more record's line or row surely fits.
static inline const char* last_cursor(const line_sink& out) {
  return out.block + (sink_block_size - line_room);
}
static inline const sample_row* last_cursor(const row_sink& out) {
  return out.rows + out.capacity - 1;
}

// Marks everything before `at` as written.
static inline void commit(line_sink& out, const char* at) { commit_line(out, at); }
static inline void commit(row_sink& out, const sample_row* at) {
  out.len = static_cast<std::size_t>(at - out.rows);
}

// Empties a full sink: the text block goes out; a full row buffer stops the loop, for the
// caller to take the rows and call again. False when the loop must stop.
static inline bool make_room(line_sink& out) { return flush_sink(out); }
static inline bool make_room(row_sink&) { return false; }

// True while the loop may go on to the next record.
static inline bool accepts(const line_sink& out) { return !out.error; }
static inline bool accepts(const row_sink& out) { return out.len < out.capacity; }

// Where the next line or row goes, with room for it.
static inline char* reserve(line_sink& out) { return reserve_line(out); }
static inline sample_row* reserve(row_sink& out) { return sink_cursor(out); }

// Reads the record that `tag` opens and, for an A or a record whose read did not fail, writes
// its line or row at `at`; returns the end of what was written. The one record dispatch for
// both sources, so the checked and the fast path cannot drift apart.
template <typename Source, typename Cursor>
static inline Cursor decode_record(Source& in, std::uint8_t tag, decoder_state& s, Cursor at) {
  // Speed: the two records that print, most of any recording, skip the jump table; with the
  // kind known here, read_record folds down to the one reader.
  if (tag == tag_sample) [[likely]] {
    if (read_record(in, record_kind::sample, s)) return at;
    return put_untimed(at, s);
  }
  if (tag == tag_timed_sample) {
    if (read_record(in, record_kind::timed_sample, s)) return at;
    return put_timed(at, s);
  }
  // Speed: each case names its kind, so read_record folds to the one reader, and the kinds
  // taken above join stray bytes outside the jump table: a stray byte costs one range test.
  switch (record_kinds[tag]) {
    case record_kind::offsets: read_record(in, record_kind::offsets, s); break;
    case record_kind::tenths_long: read_record(in, record_kind::tenths_long, s); break;
    case record_kind::tenths_short: read_record(in, record_kind::tenths_short, s); break;
    case record_kind::words_long: read_record(in, record_kind::words_long, s); break;
    case record_kind::words_short: read_record(in, record_kind::words_short, s); break;
    case record_kind::sample:  // taken above
    case record_kind::timed_sample:
    case record_kind::stray: break;  // a record of its own that carries nothing
  }
  return at;
}

// Decodes records for as long as the longest record would still lie whole in the input block,
// reading them through a block cursor and writing their lines or rows straight into the sink.
// Speed: this loop sees all but the last few bytes of every input block. It runs in batches of
// records that surely fit both the block and the sink, so each record costs one loop test
// instead of two.
template <typename Sink>
static void decode_whole_records(byte_stream& in, decoder_state& state, Sink& out) {
  if (in.len - in.pos < longest_record) return;
  block_cursor cursor{in.block + in.pos};
  const unsigned char* const last = in.block + (in.len - longest_record);
  auto at = sink_cursor(out);
  const auto full = last_cursor(out);
  while (cursor.at <= last) {
    if (at > full) {
      commit(out, at);
      const bool more = make_room(out);
      at = sink_cursor(out);
      if (!more) break;
    }
    // Each record reads at most `longest_record` bytes and writes at most `most_per_record`.
    const auto bytes_left = static_cast<std::size_t>(last - cursor.at);
    const auto room_left = static_cast<std::size_t>(full - at);
    const std::size_t records =
        std::min(bytes_left / longest_record, room_left / most_per_record(at)) + 1;
    for (std::size_t i = records; i != 0; --i) {
      const std::uint8_t tag = *cursor.at++;
      at = decode_record(cursor, tag, state, at);
    }
  }
  in.pos = static_cast<std::size_t>(cursor.at - in.block);
  commit(out, at);
}

// Before a read that may wait: every line made so far goes out when the next `count` bytes
// are not all in the block and the read that brings them may wait, so a live recording's lines
// appear as their records arrive, not when a block is full. Called only from the checked
// path, so the fast path pays nothing; a regular file's reads never wait, so it still writes
// whole blocks. Rows stay in their buffer until it is full or the stream ends.
static void flush_before_wait(byte_stream& in, line_sink& out, std::size_t count) {
  if (in.len - in.pos < count && out.len && read_may_wait(in)) flush_sink(out);
}
static void flush_before_wait(byte_stream&, row_sink&, std::size_t) {}

// The record loop over either sink: until the end of the stream, a failed read, or a sink
// that takes no more. Returns -1 when a read failed, else 0.
template <typename Sink>
static int decode_records(byte_stream& in, decoder_state& state, Sink& out) {
  std::uint8_t tag;
  while (accepts(out)) {
    decode_whole_records(in, state, out);
    if (!accepts(out)) break;
    // The last bytes of a block, and records cut by the end of the file, go field by field;
    // lines go out before a read for the tag, or for the body, that may wait.
    flush_before_wait(in, out, 1);
    if (!next_byte(in, tag)) break;
    flush_before_wait(in, out, body_lengths[tag]);
    commit(out, decode_record(in, tag, state, reserve(out)));
  }
  return in.error ? -1 : 0;
}

int run_decoder(byte_stream& in, decoder_state& state, line_sink& out) {
  return decode_records(in, state, out) || out.error ? -1 : 0;
}

int fill_rows(byte_stream& in, decoder_state& state, row_sink& out) {
  return decode_records(in, state, out);
}

}  // namespace sampledump
