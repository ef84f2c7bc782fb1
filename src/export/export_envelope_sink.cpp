#include "export/export_envelope_sink.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "overview/overview_sink.h"
#include "sinks/record_loop.h"

namespace sampledump {
namespace {

struct envelope_sink {
  std::unique_ptr<overview_sink> batch = std::make_unique<overview_sink>();
  envelope_part* part = nullptr;
  std::uint64_t width = 0;
  std::uint64_t left_in_row = 0;  // samples the open row still takes; 0: the next opens one
  // The pieces that opened after the part's latest timed sample, whose next one has not come.
  std::vector<std::size_t> pending;
  part_handoff handoff;
  bool stopped = false;
};

// Takes the timed sample at `local` in the part, `time` its time of day, into the part's clock.
void take_time(envelope_sink& s, std::uint64_t local, time_units time, const timed_sample& t) {
  envelope_part& p = *s.part;
  part_clock& c = p.clock;
  if (!c.any) {
    c.any = true;
    c.first_local = local;
    c.first_time = time;
    const clock_reading r = reading_of(t);
    c.first_row = {true, r.hour, r.minute, r.second, static_cast<std::uint16_t>(r.subsecond),
                   0,    0,      0};
  } else if (into_next_day(c.last_time, time)) {
    ++c.days;
  }
  c.last_time = time;
  c.last_local = local;
  for (const std::size_t k : s.pending) {
    row_opening& o = p.pieces[k].opening;
    o.next_known = true;
    o.next_days = c.days;
    o.next_time = time;
    o.next_local = local;
  }
  s.pending.clear();
}

// Takes the batch's timed samples from `k` on that lie before its sample `end`.
void take_times_before(envelope_sink& s, std::size_t& k, std::size_t end, std::uint64_t base) {
  const overview_sink& b = *s.batch;
  for (; k < b.timed_len; ++k) {
    const auto slot = static_cast<std::size_t>(b.timed[k].slot - b.samples);
    if (slot >= end) break;
    take_time(s, base + slot, time_of_day(reading_of(b.timed[k])), b.timed[k]);
  }
}

// Opens a row at the batch's sample `at`, after its timed samples before `k` were taken.
void open_row(envelope_sink& s, std::size_t& k, std::size_t at, std::uint64_t base) {
  const overview_sink& b = *s.batch;
  envelope_part& p = *s.part;
  envelope_piece& piece = p.pieces.emplace_back();
  piece.opens = true;
  row_opening& o = piece.opening;
  o.local = base + at;
  if (k < b.timed_len && b.timed[k].slot == b.samples + at) {
    take_times_before(s, k, at + 1, base);
    o.what = row_opening::kind::timed;
    o.days = p.clock.days;
    o.time = p.clock.last_time;
  } else if (p.clock.any) {
    o.what = row_opening::kind::after;
    o.days = p.clock.days;
    o.time = p.clock.last_time;
    o.timed_local = p.clock.last_local;
    s.pending.push_back(p.pieces.size() - 1);
  }
  s.left_in_row = s.width;
}

// Sums the batch up into the part's pieces, split where rows open, and empties it.
// Speed: out of line, as the overview's add_batch, so that the loop keeps its registers.
[[gnu::noinline]] void take_batch(envelope_sink& s) {
  overview_sink& b = *s.batch;
  bring_state_up_to_date(b);
  end_last_run(b);
  envelope_part& p = *s.part;
  const std::uint64_t base = p.samples;
  std::size_t run = 0;
  std::size_t k = 0;
  for (std::size_t at = 0; at < b.len;) {
    if (s.left_in_row == 0) {
      take_times_before(s, k, at, base);
      open_row(s, k, at, base);
    } else if (p.pieces.empty()) {
      p.pieces.emplace_back();  // the rest of the row open before the part
    }
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(b.len - at, s.left_in_row));
    channel_stats sums[3];
    sum_batch_values(b, at, at + take, run, sums);
    envelope_piece& piece = p.pieces.back();
    for (int ch = 0; ch < 3; ++ch) merge_stats(piece.channels[ch], sums[ch]);
    piece.count += take;
    s.left_in_row -= take;
    at += take;
  }
  take_times_before(s, k, b.len, base);
  p.samples += b.len;
  empty_batch(b);
  if (!s.handoff.take || p.samples == 0) return;
  if (!s.handoff.take(s.handoff.context, p)) s.stopped = true;
  p.first_number += p.samples;
  p.samples = 0;
  p.pieces.clear();
  p.clock = {};
  s.pending.clear();
}

// The sink's operations in the record loop (record_loop.h): the overview sink's, with the
// batch summed up into the part.
batch_cursor sink_cursor(envelope_sink& s) { return sampledump::sink_cursor(*s.batch); }
batch_cursor last_cursor(envelope_sink& s) { return sampledump::last_cursor(*s.batch); }
void commit(envelope_sink& s, batch_cursor at) { sampledump::commit(*s.batch, at); }
constexpr std::size_t most_per_record(const envelope_sink&) { return 1; }
bool make_room(envelope_sink& s, const decoder_state&, std::uint64_t) {
  take_batch(s);
  return !s.stopped;
}
bool accepts(const envelope_sink& s) { return !s.stopped; }
batch_cursor reserve(envelope_sink& s) {
  if (s.batch->len == overview_batch) take_batch(s);
  return sink_cursor(s);
}
void flush_before_wait(byte_stream&, envelope_sink&, std::size_t) {}
template <typename Source>
void note_record(envelope_sink& s, record_kind kind, Source& in, std::uint64_t offset,
                 batch_cursor at) {
  sampledump::note_record(*s.batch, kind, in, offset, at);
}
void note_cut(envelope_sink&, std::uint8_t, std::uint64_t) {}

}  // namespace

int gather_envelope_part(byte_stream& in, decoder_state& state, std::uint64_t width,
                         envelope_part& part, part_handoff handoff) {
  envelope_sink s;
  s.batch->state = &state;
  s.part = &part;
  s.width = width;
  // Rows start at samples 1, 1 + width, ...: the part's first sample may lie inside one.
  s.left_in_row = (width - (part.first_number - 1) % width) % width;
  s.handoff = handoff;
  errno = 0;
  const int status = decode_records(in, state, s);
  const int error = errno;
  if (!s.stopped) take_batch(s);
  errno = error;
  if (status) return -1;
  return s.stopped ? 1 : 0;
}

}  // namespace sampledump
