#include "overview.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "command.h"
#include "overview_sink.h"
#include "record_loop.h"

namespace sampledump {

void start_overview(overview& out, const overview_options& options) {
  out = {};
  out.events.reserve(options.most_events);
  start_envelope(out.envelope, options.from, options.to, options.columns);
}

void resume_overview(overview& out, const checkpoint& from) {
  out.samples = from.samples;
  out.timed = from.clock.timed;
  out.clock = from.clock;
}

// Minimum, maximum and sum of each channel over `count` samples of the batch from `first` on.
// Speed: simple loops down each column, which the compiler turns into vector instructions,
// with sums in 16 bits over runs short enough that they cannot overflow.
static void sum_values(const overview_sink& sink, std::size_t first, std::size_t count,
                       channel_stats (&into)[3]) {
  constexpr std::size_t run = 128;  // 128 values of -256..254 fit 16 bits
  for (std::size_t ch = 0; ch < 3; ++ch) {
    const batch_value* values = sink.batch + ch * batch_stride + first;
    std::int16_t low = INT16_MAX;
    std::int16_t high = INT16_MIN;
    std::int32_t sum = 0;
    for (std::size_t at = 0; at < count; at += run) {
      const std::size_t end = std::min(count, at + run);
      std::int16_t run_sum = 0;
      for (std::size_t i = at; i < end; ++i) {
        low = std::min(low, values[i].v);
        high = std::max(high, values[i].v);
        run_sum = static_cast<std::int16_t>(run_sum + values[i].v);
      }
      sum += run_sum;
    }
    into[ch] = {low, high, sum};
  }
}
static_assert(overview_batch * 256 <= INT32_MAX, "a batch's sums must fit 32 bits");

static_assert(std::endian::native == std::endian::little, "timed_mask reads marks as words");
static_assert(overview_batch % 64 == 0, "timed_mask reads whole words of the batch");

// Which of the 64 samples from `i` on are timed: bit k for sample i + k. Speed: four marks a
// word, without a branch, where a test per sample mispredicts at about every timed one. A mark
// is at most 256, so adding 0x7FFF to it sets its top bit exactly when it is not zero, without
// a carry into the next mark; a multiplication then gathers the four top bits.
static std::uint64_t timed_mask(const batch_value* marks, std::size_t i) {
  std::uint64_t mask = 0;
  for (int word = 0; word < 16; ++word) {
    std::uint64_t four;
    std::memcpy(&four, marks + i + 4 * word, sizeof four);
    const std::uint64_t tops = (four + 0x7FFF7FFF7FFF7FFF) >> 15 & 0x0001000100010001;
    mask |= (tops * 0x0001000200040008 >> 48) << (4 * word);
  }
  return mask;
}

// The time of the timed sample at `i` in the batch.
static clock_reading reading_at(const overview_sink& sink, std::size_t i) {
  const auto hour_minute_value =
      static_cast<std::uint16_t>(sink.batch[hour_minute * batch_stride + i].v);
  return {static_cast<std::uint8_t>(hour_minute_value >> 8),
          static_cast<std::uint8_t>(hour_minute_value),
          static_cast<std::uint8_t>(sink.batch[second_1 * batch_stride + i].v - 1),
          static_cast<std::uint16_t>(sink.batch[subsecond * batch_stride + i].v)};
}

// Where a run of samples in the batch goes: the envelope's column, if it lies in the range.
struct batch_part {
  std::size_t count;
  sample_column* column;
};

// The part of the batch from sample number `number` on that goes to one place: up to the end
// of a column or of the range, or to where the range starts; at most `count` samples.
static batch_part next_part(column_envelope& env, std::uint64_t number, std::size_t count) {
  if (env.most_columns == 0 || number > env.to) return {count, nullptr};
  if (number < env.from)
    return {static_cast<std::size_t>(std::min<std::uint64_t>(count, env.from - number)), nullptr};
  if (env.left_in_column == 0) open_column(env, number);
  const auto take = static_cast<std::size_t>(
      std::min<std::uint64_t>({count, env.left_in_column, env.to - number + 1}));
  return {take, &env.columns.back()};
}

// Takes a timed sample into the clock and counts its faults.
static void add_timed(overview& o, const clock_reading& reading, std::uint64_t number,
                      std::size_t most_events) {
  const clock_step step = advance_timeline(o.clock, time_of_day(reading), number);
  if (step.anomaly != clock_anomaly::none) [[unlikely]] {
    ++(step.anomaly == clock_anomaly::gap ? o.gaps : o.step_backs);
    if (o.events.size() < most_events)
      o.events.push_back({number, step.anomaly, step.step, reading});
  }
}

// Speed: out of line, since the record loop is compiled into this file and runs it once a
// batch; inlined there, it would take registers from the loop's hot path.
[[gnu::noinline]] void add_batch(overview_sink& out) {
  overview& o = *out.result;
  column_envelope& env = o.envelope;
  batch_value* marks = out.batch + second_1 * batch_stride;
  const std::uint64_t first = o.samples + 1;
  const std::uint64_t timed_before = o.timed;
  for (std::size_t start = 0; start < out.len;) {
    const batch_part part = next_part(env, first + start, out.len - start);
    const std::size_t end = start + part.count;
    channel_stats sums[3];
    sum_values(out, start, part.count, sums);
    for (int ch = 0; ch < 3; ++ch) merge_stats(o.channels[ch], sums[ch]);
    const std::uint64_t timed_in_part = o.timed;
    std::size_t last = end;
    clock_reading last_reading;
    for (std::size_t word = start / 64 * 64; word < end; word += 64) {
      std::uint64_t timed = timed_mask(marks, word);
      if (word < start) timed &= ~std::uint64_t{0} << (start - word);
      if (end - word < 64) timed &= ~(~std::uint64_t{0} << (end - word));
      for (; timed; timed &= timed - 1) {
        const std::size_t i = word + static_cast<std::size_t>(std::countr_zero(timed));
        last_reading = reading_at(out, i);
        marks[i].v = 0;  // untimed samples leave the mark alone
        add_timed(o, last_reading, first + i, out.options.most_events);
        // Marks, with the time since the first timed sample, are made only where kept.
        if (o.timed++ == 0) o.first_time = {first + i, last_reading, elapsed(o.clock)};
        if (part.column && part.column->first_time.sample == 0)
          part.column->first_time = {first + i, last_reading, elapsed(o.clock)};
        last = i;
      }
    }
    if (last != end) o.last_time = {first + last, last_reading, elapsed(o.clock)};
    if (part.column) {
      for (int ch = 0; ch < 3; ++ch) merge_stats(part.column->channels[ch], sums[ch]);
      part.column->count += part.count;
      env.left_in_column -= part.count;
      env.in_range += part.count;
      if (o.timed != timed_in_part) {
        if (env.timed_in_range == 0) env.first_time = part.column->first_time;
        env.timed_in_range += o.timed - timed_in_part;
        env.last_time = o.last_time;
      }
    }
    start = end;
  }
  const std::uint64_t timed = o.timed - timed_before;
  o.records[static_cast<std::size_t>(record_kind::timed_sample)] += timed;
  o.records[static_cast<std::size_t>(record_kind::sample)] += out.len - timed;
  o.samples += out.len;
  out.len = 0;
}

bool make_room(overview_sink& out, const decoder_state& state, std::uint64_t offset) {
  add_batch(out);
  const overview& o = *out.result;
  if (out.options.on_checkpoint && o.samples >= out.next_checkpoint) {
    out.options.on_checkpoint(out.options.checkpoint_context, {offset, o.samples, state, o.clock});
    out.next_checkpoint = o.samples + out.options.checkpoint_every;
  }
  return true;
}

int gather_overview(byte_stream& in, decoder_state& state, overview& out,
                    const overview_options& options) {
  auto sink = std::make_unique<overview_sink>();  // 24 KiB of rows: kept off the stack
  sink->result = &out;
  sink->options = options;
  sink->next_checkpoint =
      options.checkpoint_every ? out.samples + options.checkpoint_every : UINT64_MAX;
  const int status = decode_records(in, state, *sink);
  add_batch(*sink);
  sink->records[static_cast<std::size_t>(record_kind::stray)] = sink->strays;
  if (stray_bytes(out) == 0) out.first_stray = sink->first_stray;
  for (std::size_t kind = 0; kind < 8; ++kind) out.records[kind] += sink->records[kind];
  if (sink->cut) {
    out.cut = true;
    out.cut_tag = sink->cut_tag;
    out.cut_offset = sink->cut_offset;
  }
  out.bytes = stream_offset(in);
  return status;
}

overview_status overview_file(byte_source source, overview& out, const overview_options& options) {
  start_overview(out, options);
  auto in = std::make_unique<byte_stream>();  // 128 KiB: kept off the stack
  open_stream(*in, source);
  if (!accept_header(*in)) {
    out.bytes = stream_offset(*in);
    return in->error ? overview_status::read_error : overview_status::not_a_recording;
  }
  decoder_state state;
  const int status = gather_overview(*in, state, out, options);
  return status ? overview_status::read_error : overview_status::complete;
}

}  // namespace sampledump
