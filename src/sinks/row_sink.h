// The row sink: the record loop's sample rows, written into a buffer that the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "record/format.h"
#include "sinks/sample_row.h"

namespace sampledump {

// A row buffer that the record loop fills: `len` of `capacity` rows are written.
struct row_sink {
  sample_row* rows = nullptr;
  std::size_t capacity = 0;
  std::size_t len = 0;
};

// Reads records until `out` is full or the stream ends, adding a row after each A and a
// record; `out.len` must be below `out.capacity`. Returns 0, or -1 when a read failed (the
// row of a record whose read failed is not added). The stream has ended when `in.eof` is set;
// otherwise the buffer is full, and a later call with room in it goes on from the same record.
int fill_rows(byte_stream& in, decoder_state& state, row_sink& out);

// The sink's operations in the record loop (record_loop.h); the cursor is the next row, which
// put_timed and put_untimed of sample_row.h write. A full buffer stops the loop, for the
// caller to take the rows and call again; rows stay in the buffer until then, whether or not
// the next read may wait.

constexpr std::size_t most_per_record(const row_sink&) { return 1; }
inline sample_row* sink_cursor(row_sink& out) { return out.rows + out.len; }
inline const sample_row* last_cursor(const row_sink& out) { return out.rows + out.capacity - 1; }
inline void commit(row_sink& out, const sample_row* at) {
  out.len = static_cast<std::size_t>(at - out.rows);
}
inline bool make_room(row_sink&, const decoder_state&, std::uint64_t) { return false; }
inline bool accepts(const row_sink& out) { return out.len < out.capacity; }
inline sample_row* reserve(row_sink& out) { return sink_cursor(out); }
inline void flush_before_wait(byte_stream&, row_sink&, std::size_t) {}
inline void note_record(row_sink&, record_kind, std::uint64_t) {}
inline void note_cut(row_sink&, std::uint8_t, std::uint64_t) {}

}  // namespace sampledump
