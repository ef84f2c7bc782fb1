#include "record_loop.h"

#include <algorithm>

#include "record/record_reader.h"
#include "sample_line.h"

namespace sampledump {

// Reads the record that `tag` opens and, for an A or a record whose read did not fail, writes
// its line at `at`; returns the end of what was written. The one record dispatch for both
// sources, so the checked and the fast path cannot drift apart.
template <typename Source>
static inline char* decode_record(Source& in, std::uint8_t tag, decoder_state& s, char* at) {
  // Speed: the two records that print, most of any recording, skip the jump table; with the
  // kind known here, read_record folds down to the one reader.
  if (tag == tag_sample) [[likely]] {
    if (read_record(in, record_kind::sample, s)) return at;
    return print_untimed_line(at, s);
  }
  if (tag == tag_timed_sample) {
    if (read_record(in, record_kind::timed_sample, s)) return at;
    return print_timed_line(at, s);
  }
  read_record(in, record_kinds[tag], s);
  return at;
}

// Decodes records for as long as the longest record would still lie whole in the input block,
// reading them through a block cursor and writing their lines straight into the output block.
// Speed: this loop sees all but the last few bytes of every input block. It runs in batches of
// records that surely fit both blocks, so each record costs one loop test instead of two.
static void decode_whole_records(byte_stream& in, decoder_state& state, line_sink& out) {
  if (in.len - in.pos < longest_record) return;
  block_cursor cursor{in.block + in.pos};
  const unsigned char* const last = in.block + (in.len - longest_record);
  char* at = out.block + out.len;
  const char* const full = out.block + (sink_block_size - line_room);
  while (cursor.at <= last) {
    if (at > full) {
      commit_line(out, at);
      flush_sink(out);
      at = out.block;
      if (out.error) break;
    }
    // Each record reads at most `longest_record` bytes and writes at most `longest_line`.
    const auto bytes_left = static_cast<std::size_t>(last - cursor.at);
    const auto room_left = static_cast<std::size_t>(full - at);
    const std::size_t records = std::min(bytes_left / longest_record, room_left / longest_line) + 1;
    for (std::size_t i = records; i != 0; --i) {
      const std::uint8_t tag = *cursor.at++;
      at = decode_record(cursor, tag, state, at);
    }
  }
  in.pos = static_cast<std::size_t>(cursor.at - in.block);
  commit_line(out, at);
}

// Writes out every line made so far when the next `count` bytes are not all in the block and
// the read that brings them may wait: a live recording's lines appear as their records arrive,
// not when a block is full. Called only from the checked path, so the fast path pays nothing;
// a regular file's reads never wait, so it still writes whole blocks.
static void flush_before_wait(byte_stream& in, line_sink& out, std::size_t count) {
  if (in.len - in.pos < count && out.len && read_may_wait(in)) flush_sink(out);
}

int run_decoder(byte_stream& in, decoder_state& state, line_sink& out) {
  std::uint8_t tag;
  while (!out.error) {
    decode_whole_records(in, state, out);
    if (out.error) break;
    // The last bytes of a block, and records cut by the end of the file, go field by field;
    // the lines go out before a read for the tag, or for the body, that may wait.
    flush_before_wait(in, out, 1);
    if (!next_byte(in, tag)) break;
    flush_before_wait(in, out, body_lengths[tag]);
    commit_line(out, decode_record(in, tag, state, reserve_line(out)));
  }
  return in.error || out.error ? -1 : 0;
}

}  // namespace sampledump
