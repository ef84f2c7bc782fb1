// The line sink: the record loop's text lines, built in one large block that goes out whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "record/format.h"
#include "sinks/sample_line.h"
#include "sinks/write_fn.h"

namespace sampledump {

// Few write calls; the size was chosen by timing writes into a pipe (bench/run).
inline constexpr std::size_t sink_block_size = 128 * 1024;

// After a failed write, `error` holds its error number and all later output is dropped.
struct line_sink {
  write_fn write = nullptr;
  void* context = nullptr;
  std::size_t len = 0;
  int error = 0;
  char block[sink_block_size];
};

void open_sink(line_sink& out, write_fn write, void* context);

// Hands the pending bytes to the writer; false once any write has failed.
bool flush_sink(line_sink& out);

void append_text(line_sink& out, const char* text, std::size_t size);
void append_text(line_sink& out, const char* text);

// Reads records to the end of the stream, writing a line after each A and a record.
// Returns 0 at the end of the file, -1 when a read or a write failed; the line of a record
// whose read failed is not written.
int run_decoder(byte_stream& in, decoder_state& state, line_sink& out);

// The sink's operations in the record loop (record_loop.h); the cursor is a char* into the
// block.

inline char* put_timed(char* at, const decoder_state s) { return print_timed_line(at, s); }
inline char* put_untimed(char* at, const decoder_state s) { return print_untimed_line(at, s); }
constexpr std::size_t most_per_record(const line_sink&) { return longest_line; }
inline char* sink_cursor(line_sink& out) { return out.block + out.len; }
inline const char* last_cursor(const line_sink& out) {
  return out.block + (sink_block_size - line_room);
}
inline void commit(line_sink& out, const char* at) {
  out.len = static_cast<std::size_t>(at - out.block);
}
inline bool make_room(line_sink& out, const decoder_state&, std::uint64_t) {
  return flush_sink(out);
}
inline bool accepts(const line_sink& out) { return !out.error; }
inline char* reserve(line_sink& out) {
  if (sink_block_size - out.len < line_room) flush_sink(out);
  return out.block + out.len;
}

// Every line made so far goes out when the next `count` bytes are not all in the block and
// the read that brings them may wait, so a live recording's lines appear as their records
// arrive, not when a block is full. The loop asks only on its checked path, so the fast path
// pays nothing; a regular file's reads never wait, so it still writes whole blocks.
inline void flush_before_wait(byte_stream& in, line_sink& out, std::size_t count) {
  if (in.len - in.pos < count && out.len && read_may_wait(in)) flush_sink(out);
}

inline void note_record(line_sink&, record_kind, std::uint64_t) {}
inline void note_cut(line_sink&, std::uint8_t, std::uint64_t) {}

}  // namespace sampledump
