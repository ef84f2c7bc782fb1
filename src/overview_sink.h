// The overview sink: the record loop's samples, gathered into an overview (overview.h).
//
// The loop writes each sample into a small batch, and the batch is summed up when it is full.
// Speed: the batch is a table of 16-bit columns, one value per sample in each, so the loop's
// work per untimed sample is three stores, and the sums run down whole columns, which the
// compiler turns into vector instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "overview.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "record/format.h"

namespace sampledump {

// Samples in a batch.
inline constexpr std::size_t overview_batch = 2048;

// Values from one column to the next: a little more than a batch, so that a sample's values
// in the columns lie at different offsets within a 4 KiB page.
inline constexpr std::size_t batch_stride = overview_batch + 32;

// One value in the batch, a type of its own so that the record loop picks the overview's
// operations by the cursor's type.
struct batch_value {
  std::int16_t v;
};

// The batch's columns, each overview_batch values long, one after the other, so that a
// cursor at one sample reaches its value in every column at a fixed distance.
enum batch_column : std::size_t {
  channel_0,  // offset plus sample, as the values print
  channel_1,
  channel_2,
  hour_minute,  // timed samples: hour * 256 + minute
  second_1,     // timed samples: second + 1; 0 for an untimed sample, as add_batch leaves it
  subsecond,    // timed samples: the sub-second digits, 0..65534
  batch_columns,
};

struct overview_sink {
  overview* result = nullptr;
  overview_options options;
  std::uint64_t next_checkpoint = 0;
  std::uint64_t records[8] = {};  // as in overview; A and a records are counted by the batch
  std::uint64_t strays = 0;
  std::uint64_t first_stray = 0;
  bool cut = false;
  std::uint8_t cut_tag = 0;
  std::uint64_t cut_offset = 0;
  std::size_t len = 0;
  batch_value batch[batch_columns * batch_stride];
};

// Sums up the samples of the batch into the overview and empties it.
void add_batch(overview_sink& out);

// The sink's operations in the record loop (record_loop.h); the cursor is the next sample's
// place in the first column. The loop always goes on: a full batch is summed up and emptied.

inline batch_value* put_values(batch_value* at, const decoder_state& s) {
  at[channel_0 * batch_stride].v = static_cast<std::int16_t>(s.offset[0] + s.sample[0]);
  at[channel_1 * batch_stride].v = static_cast<std::int16_t>(s.offset[1] + s.sample[1]);
  at[channel_2 * batch_stride].v = static_cast<std::int16_t>(s.offset[2] + s.sample[2]);
  return at + 1;
}
inline batch_value* put_timed(batch_value* at, const decoder_state s) {
  at[hour_minute * batch_stride].v = static_cast<std::int16_t>(s.hour << 8 | s.minute);
  at[second_1 * batch_stride].v = static_cast<std::int16_t>(s.second + 1);
  at[subsecond * batch_stride].v = static_cast<std::int16_t>(s.subsecond);
  return put_values(at, s);
}
inline batch_value* put_untimed(batch_value* at, const decoder_state s) {
  return put_values(at, s);
}
constexpr std::size_t most_per_record(const overview_sink&) { return 1; }
inline batch_value* sink_cursor(overview_sink& out) { return out.batch + out.len; }
inline const batch_value* last_cursor(const overview_sink& out) {
  return out.batch + overview_batch - 1;
}
inline void commit(overview_sink& out, const batch_value* at) {
  out.len = static_cast<std::size_t>(at - out.batch);
}
bool make_room(overview_sink& out, const decoder_state& state, std::uint64_t offset);
inline bool accepts(const overview_sink&) { return true; }
inline batch_value* reserve(overview_sink& out) {
  if (out.len == overview_batch) add_batch(out);
  return sink_cursor(out);
}
inline void flush_before_wait(byte_stream&, overview_sink&, std::size_t) {}
inline void note_record(overview_sink& out, record_kind kind, std::uint64_t offset) {
  if (kind == record_kind::stray) {
    if (out.strays++ == 0) out.first_stray = offset;
  } else {
    ++out.records[static_cast<std::size_t>(kind)];
  }
}
inline void note_cut(overview_sink& out, std::uint8_t tag, std::uint64_t offset) {
  out.cut = true;
  out.cut_tag = tag;
  out.cut_offset = offset;
}

}  // namespace sampledump
