#include "driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/record_reader.h"
#include "sample_line.h"

namespace sampledump {

// Reads the record that `tag` opens and, for an A or a record whose read did not fail, writes
// its line at `at`; returns the end of what was written. The one record dispatch for both
// sources, so the checked and the fast path cannot drift apart.
template <typename Source>
static inline char* decode_record(Source& in, std::uint8_t tag, decoder_state& s, char* at) {
  // Speed: the two records that print, most of any recording, skip the jump table.
  if (tag == tag_sample) [[likely]] {
    if (read_triple(in, s.sample[0], s.sample[1], s.sample[2])) return at;
    return put_untimed_line(at, s);
  }
  if (tag == tag_timed_sample) {
    if (read_A(in, s.hour, s.minute, s.second, s.subsecond, s.sample[0], s.sample[1],
               s.sample[2]))
      return at;
    return put_timed_line(at, s);
  }
  switch (record_kinds[tag]) {
    case record_kind::offsets:
      read_triple(in, s.offset[0], s.offset[1], s.offset[2]);
      break;
    case record_kind::tenths_long:
      read_G(in, s.lead_bytes[0], s.tenths_1, s.tenths_2, s.hour, s.minute, s.second,
             s.subsecond, s.word_1, s.long_1, s.word_2, s.long_2);
      break;
    case record_kind::tenths_short:
      read_g(in, s.lead_bytes[0], s.tenths_1, s.tenths_2, s.hour, s.minute, s.second,
             s.subsecond);
      break;
    case record_kind::words_long:
      read_R(in, s.lead_bytes[3], s.lead_bytes[2], s.lead_bytes[1], s.hour, s.minute, s.second,
             s.subsecond, s.word_1, s.long_1, s.word_2, s.long_2);
      break;
    case record_kind::words_short:
      read_r(in, s.lead_bytes[3], s.lead_bytes[2], s.lead_bytes[1], s.hour, s.minute, s.second,
             s.subsecond);
      break;
    case record_kind::sample:  // taken above
    case record_kind::timed_sample:
    case record_kind::stray:  // a record of its own that carries nothing
      break;
  }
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

int run_decoder(byte_stream& in, decoder_state& state, line_sink& out) {
  std::uint8_t tag;
  while (!out.error) {
    decode_whole_records(in, state, out);
    // The last bytes of a block, and records cut by the end of the file, go field by field.
    if (out.error || !next_byte(in, tag)) break;
    commit_line(out, decode_record(in, tag, state, reserve_line(out)));
  }
  return in.error || out.error ? -1 : 0;
}

// Reads the four header bytes; true when they are "KM01".
static bool accept_header(byte_stream& in) {
  unsigned char header[sizeof header_magic];
  return read_bytes(in, header, sizeof header) == sizeof header &&
         std::memcmp(header, header_magic, sizeof header) == 0;
}

// Writes a message that names the path: "<message>[<path>]\n".
static void report_path(line_sink& out, const char* message, const char* path) {
  append_text(out, message);
  append_text(out, " [");
  append_text(out, path);
  append_text(out, "]\n");
}

int dump_recording(byte_stream& in, line_sink& out, const char* path) {
  int status = -1;
  if (accept_header(in)) {
    decoder_state state;
    status = run_decoder(in, state, out);
  } else if (!in.error) {
    append_text(out, "Incorrect input file\n");
  }
  if (in.error) report_path(out, "Error reading", path);
  return status;
}

int run_command(int argc, const char* const* argv, line_sink& out) {
  if (argc <= 1) {
    append_text(out, argc == 1 && argv[0] && *argv[0] ? argv[0] : "sampledump");
    append_text(out, " filename\n");
    return -1;
  }
  const char* path = argv[1];
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    report_path(out, "Error opening", path);
    return -1;
  }
  static byte_stream in;  // 128 KiB: kept off the stack
  open_stream(in, file_source(file));
  const int status = dump_recording(in, out, path);
  std::fclose(file);
  return status;
}

int sampledump_main(int argc, const char* const* argv) {
  // The sink hands out whole blocks; a second buffer in stdout would only copy them.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  static line_sink out;
  open_sink(out, write_stdout, nullptr);
  const int status = run_command(argc, argv, out);
  flush_sink(out);
  if (!out.error && std::fclose(stdout) != 0) out.error = errno;
  if (out.error) {
    std::fprintf(stderr, "sampledump: write error: %s\n", std::strerror(out.error));
    return -1;
  }
  return status;
}

}  // namespace sampledump
