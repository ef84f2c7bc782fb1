// The record loop: every record from the first after the header to the end of the stream,
// each read by its reader and, for an A or an a record, handed to a sink.
//
// The loop is a template over the sink, instantiated once in each sink's own source file, so
// that each instance compiles to what it would be if written for that sink alone and a new
// sink cannot change another's code. Its functions are static for the same reason: each file
// keeps a copy of its own, inlined as the one caller there. A sink writes through a cursor and
// gives these operations, declared next to it (line_sink.h, row_sink.h, overview_sink.h):
//
//   put_timed(cursor, state), put_untimed(cursor, state)
//                        write an A or an a record's output at the cursor; return the end
//   most_per_record(sink)  the most cursor steps one record writes
//   sink_cursor(sink)    where the next output goes
//   last_cursor(sink)    the last cursor from which one more record's output surely fits
//   commit(sink, cursor) marks everything before the cursor as written
//   make_room(sink, state, offset)
//                        empties a full sink at the record boundary `offset`, where the
//                        decoder's state is `state`; false when the loop must stop
//   accepts(sink)        true while the loop may go on to the next record
//   reserve(sink)        where the next output goes, with room for one record
//   flush_before_wait(stream, sink, count)
//                        before the loop reads `count` bytes that may not have arrived yet
//   note_record(sink, kind, offset)
//                        a record other than A and a, its tag at `offset` in the file
//   note_cut(sink, tag, offset)
//                        the end of the file has cut the record that opened at `offset`
//
// A sink may also give these, used where it does (overview_sink.h):
//
//   take_untimed(cursor, in, state), take_timed(cursor, in, state)
//                        read an a or an A record whose body lies whole in the block at the
//                        block cursor `in`, and write its output; return the end
//   note_record(sink, kind, in, offset, cursor)
//                        note_record, with the record's source and the sink's cursor; over a
//                        block cursor it may also take stray bytes that follow, as many as
//                        leave the record no longer than the longest record
//
// The arguments that a sink ignores cost nothing: they are computed only where used.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "record/format.h"
#include "record/read_primitives.h"
#include "record/record_reader.h"

namespace sampledump {

// Where the tag just read lies in the file, read through the block cursor or the stream.
static inline std::uint64_t tag_offset(const block_cursor& cursor, const byte_stream& in) {
  return in.offset + static_cast<std::uint64_t>(cursor.at - in.block) - 1;
}
static inline std::uint64_t tag_offset(const byte_stream& in, const byte_stream&) {
  return stream_offset(in) - 1;
}

// Reads the record that `tag` opens and, for an A or a record whose read did not fail, writes
// its output at `at`; returns the end of what was written. The one record dispatch for both
// sources, so the checked and the fast path cannot drift apart.
template <typename Source, typename Sink, typename Cursor>
static inline Cursor decode_record(Source& in, const byte_stream& stream, Sink& out,
                                   std::uint8_t tag, decoder_state& s, Cursor at) {
  // Speed: the two records that print, most of any recording, skip the jump table; with the
  // kind known here, read_record folds down to the one reader.
  if (tag == tag_sample) [[likely]] {
    if constexpr (requires { take_untimed(at, in, s); }) return take_untimed(at, in, s);
    if (read_record(in, record_kind::sample, s)) return at;
    return put_untimed(at, s);
  }
  if (tag == tag_timed_sample) {
    if constexpr (requires { take_timed(at, in, s); }) return take_timed(at, in, s);
    if (read_record(in, record_kind::timed_sample, s)) return at;
    return put_timed(at, s);
  }
  const record_kind kind = record_kinds[tag];
  if constexpr (requires { note_record(out, kind, in, std::uint64_t{}, at); })
    note_record(out, kind, in, tag_offset(in, stream), at);
  else
    note_record(out, kind, tag_offset(in, stream));
  // Speed: each case names its kind, so read_record folds to the one reader, and the kinds
  // taken above join stray bytes outside the jump table: a stray byte costs one range test.
  switch (kind) {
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
// reading them through a block cursor and writing their output straight into the sink.
// Speed: this loop sees all but the last few bytes of every input block. It runs in batches of
// records that surely fit both the block and the sink, so each record costs one loop test
// instead of two.
template <typename Sink>
static inline void decode_whole_records(byte_stream& in, decoder_state& state, Sink& out) {
  if (in.len - in.pos < longest_record) return;
  block_cursor cursor{in.block + in.pos};
  const unsigned char* const last = in.block + (in.len - longest_record);
  auto at = sink_cursor(out);
  const auto full = last_cursor(out);
  while (cursor.at <= last) {
    if (at > full) {
      commit(out, at);
      const bool more = make_room(out, state, tag_offset(cursor, in) + 1);
      at = sink_cursor(out);
      if (!more) break;
    }
    // Each record reads at most `longest_record` bytes and writes at most `most_per_record`.
    const auto bytes_left = static_cast<std::size_t>(last - cursor.at);
    const auto room_left = static_cast<std::size_t>(full - at);
    const std::size_t records =
        std::min(bytes_left / longest_record, room_left / most_per_record(out)) + 1;
    for (std::size_t i = records; i != 0; --i) {
      const std::uint8_t tag = *cursor.at++;
      at = decode_record(cursor, in, out, tag, state, at);
    }
  }
  in.pos = static_cast<std::size_t>(cursor.at - in.block);
  commit(out, at);
}

// The record loop over any sink: until the end of the stream, a failed read, or a sink that
// takes no more. Returns -1 when a read failed, else 0.
template <typename Sink>
static int decode_records(byte_stream& in, decoder_state& state, Sink& out) {
  std::uint8_t tag;
  while (accepts(out)) {
    decode_whole_records(in, state, out);
    if (!accepts(out)) break;
    // The last bytes of a block, and records cut by the end of the file, go field by field;
    // output goes out before a read for the tag, or for the body, that may wait.
    flush_before_wait(in, out, 1);
    if (!next_byte(in, tag)) break;
    const std::uint64_t opened_at = tag_offset(in, in);
    flush_before_wait(in, out, body_lengths[tag]);
    commit(out, decode_record(in, in, out, tag, state, reserve(out)));
    if (in.eof) note_cut(out, tag, opened_at);
  }
  return in.error ? -1 : 0;
}

}  // namespace sampledump
