#include "cut/cut.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "record/header.h"
#include "record/tag_scan.h"
#include "sinks/record_loop.h"

namespace sampledump {

// The body length of each record kind, from the layout table.
static constexpr auto kind_bodies = [] {
  std::array<std::uint8_t, 8> table{};  // a stray byte has none
  for (const record_layout& layout : record_layouts)
    table[static_cast<std::size_t>(layout.kind)] = static_cast<std::uint8_t>(layout.body);
  return table;
}();

// The sink's operations in the record loop (record_loop.h). The cursor counts samples, and
// the loop stops at the record boundary after sample `stop`: each record gives at most one
// sample, so a batch of records never runs past it.

// The first timed sample: day 1 starts, and with it the boundaries of pieces by time.
[[gnu::cold]] static void note_first_timed(cut_sink& k, time_units time) {
  k.timed = true;
  k.last_time = time;
  k.first_place = time;
  if (k.every) k.end_place = time + k.every;
}

// Counts the days as the time line does (timeline.h); returns the sample's place on the time
// line, days counted in. Speed: the day rule alone, one comparison a timed sample; the rest of
// the time line (the usual step, the gaps) is not needed for days.
static inline time_units count_days(cut_sink& k, time_units time) {
  if (!k.timed) [[unlikely]]
    note_first_timed(k, time);
  if (into_next_day(k.last_time, time)) ++k.next_days;
  k.last_time = time;
  return k.next_days * units_per_day + time;
}

// Keeps the times of the piece's first and last timed samples.
static inline void report_timed(cut_sink& k, const clock_reading& reading, std::uint64_t sample) {
  if (sample < k.report_from) return;
  piece_report& p = k.report;
  if (!p.timed) {
    p.timed = true;
    p.first_time = reading;
    p.first_day = k.next_days + 1;
  }
  p.last_time = reading;
  p.last_day = k.next_days + 1;
}

static inline void note_timed(cut_sink& k, const decoder_state& s, std::uint64_t sample) {
  const clock_reading reading{s.hour, s.minute, s.second, s.subsecond};
  count_days(k, time_of_day(reading));
  report_timed(k, reading, sample);
}

static inline cut_cursor put_timed(cut_cursor at, const decoder_state& s) {
  note_timed(*at.sink, s, at.samples + 1);
  return {at.samples + 1, at.sink};
}
static inline cut_cursor put_untimed(cut_cursor at, const decoder_state&) {
  return {at.samples + 1, at.sink};
}
static constexpr std::size_t most_per_record(const cut_sink&) { return 1; }
static inline cut_cursor sink_cursor(cut_sink& k) { return {k.samples, &k}; }
static inline cut_cursor last_cursor(cut_sink& k) { return {k.stop - 1, &k}; }
static inline void commit(cut_sink& k, cut_cursor at) {
  k.samples = at.samples;
  if (k.samples >= k.stop) k.stopped = true;
}
static inline bool make_room(cut_sink& k, const decoder_state&, std::uint64_t) {
  return !k.stopped;
}
static inline bool accepts(const cut_sink& k) { return !k.stopped; }
static inline cut_cursor reserve(cut_sink& k) { return sink_cursor(k); }
static inline void flush_before_wait(byte_stream&, cut_sink&, std::size_t) {}
static inline void note_record(cut_sink&, record_kind, byte_stream&, std::uint64_t, cut_cursor) {}
// Over the block cursor, a stray byte takes the stray bytes after it along, up to 16 of them,
// as every sink over the block cursor takes them (record/tag_scan.h).
static inline void note_record(cut_sink&, record_kind kind, block_cursor& in, std::uint64_t,
                               cut_cursor) {
  if (kind == record_kind::stray) in.at = past_strays(in.at);
}
static inline void note_cut(cut_sink& k, std::uint8_t tag, std::uint64_t offset) {
  k.cut = true;
  k.cut_tag = tag;
  k.cut_offset = offset;
}

// The same sink while it looks for a piece's first sample: its record starts after the last
// record read. A sink of its own, so that the loop over the rest of a piece, which sees almost
// every record, has nothing to note for the records that are no samples.
struct cut_start_sink {
  cut_sink& sink;
};
static inline cut_cursor sink_cursor(cut_start_sink& k) { return sink_cursor(k.sink); }
static inline cut_cursor last_cursor(cut_start_sink& k) { return last_cursor(k.sink); }
static constexpr std::size_t most_per_record(const cut_start_sink&) { return 1; }
static inline void commit(cut_start_sink& k, cut_cursor at) { commit(k.sink, at); }
static inline bool make_room(cut_start_sink& k, const decoder_state& s, std::uint64_t offset) {
  return make_room(k.sink, s, offset);
}
static inline bool accepts(const cut_start_sink& k) { return accepts(k.sink); }
static inline cut_cursor reserve(cut_start_sink& k) { return reserve(k.sink); }
static inline void flush_before_wait(byte_stream&, cut_start_sink&, std::size_t) {}
static inline void note_record(cut_start_sink& k, record_kind kind, std::uint64_t offset) {
  k.sink.start = offset + 1 + kind_bodies[static_cast<std::size_t>(kind)];
}
static inline void note_cut(cut_start_sink& k, std::uint8_t tag, std::uint64_t offset) {
  note_cut(k.sink, tag, offset);
}

// The same sink while a piece may end by time: a timed sample at or after the next boundary
// ends it (end_by_time). The loop may read on to the end of its batch of records; what it reads
// after that sample is read again for the next piece (read_by_time), so the sink notes nothing
// of it. A sink of its own, so that a piece by sample numbers pays nothing for the test.
struct cut_time_sink {
  cut_sink& sink;
};
struct cut_time_cursor {
  std::uint64_t samples;
  cut_sink* sink;
};
inline bool operator>(cut_time_cursor a, cut_time_cursor b) { return a.samples > b.samples; }
inline std::ptrdiff_t operator-(cut_time_cursor a, cut_time_cursor b) {
  return cut_cursor{a.samples, a.sink} - cut_cursor{b.samples, b.sink};
}

constexpr std::uint64_t timed_record_length = 1 + body_length(tag_timed_sample);

// The timed sample that ends the piece: where its record lies, the decoder's state after it,
// and the next piece's first report; the next boundary follows the sample's place.
[[gnu::cold]] static void end_by_time(cut_sink& k, const decoder_state& s,
                                      const clock_reading& reading, time_units place,
                                      std::uint64_t sample, std::uint64_t record_at,
                                      std::uint64_t record_end) {
  k.ended = true;
  k.ended_sample = sample;
  k.ended_at = record_at;
  k.ended_end = record_end;
  k.ended_state = s;
  k.next_report = {};
  k.next_report.timed = true;
  k.next_report.first_time = k.next_report.last_time = reading;
  k.next_report.first_day = k.next_report.last_day = k.next_days + 1;
  k.end_place = k.first_place + ((place - k.first_place) / k.every + 1) * k.every;
}

static inline cut_time_cursor timed_by_time(cut_time_cursor at, const decoder_state& s,
                                            std::uint64_t record_at, std::uint64_t record_end) {
  cut_sink& k = *at.sink;
  const std::uint64_t sample = at.samples + 1;
  if (k.ended) return {sample, &k};
  const clock_reading reading{s.hour, s.minute, s.second, s.subsecond};
  const time_units place = count_days(k, time_of_day(reading));
  if (place >= k.end_place) [[unlikely]]
    end_by_time(k, s, reading, place, sample, record_at, record_end);
  else
    report_timed(k, reading, sample);
  return {sample, &k};
}
// Over the block cursor the record lies whole in the block; field by field it has just been
// read, and a record cut short by the end of the input learns its start from note_cut.
static inline cut_time_cursor take_timed(cut_time_cursor at, block_cursor& in, decoder_state& s) {
  const unsigned char* const tag = in.at - 1;
  read_record(in, record_kind::timed_sample, s);
  const byte_stream& stream = *at.sink->stream;
  const std::uint64_t record_at = stream.offset + static_cast<std::uint64_t>(tag - stream.block);
  return timed_by_time(at, s, record_at, record_at + timed_record_length);
}
static inline cut_time_cursor put_timed(cut_time_cursor at, const decoder_state& s) {
  const byte_stream& in = *at.sink->stream;
  const std::uint64_t end = stream_offset(in);
  return timed_by_time(at, s, in.eof ? UINT64_MAX : end - timed_record_length, end);
}
static inline cut_time_cursor put_untimed(cut_time_cursor at, const decoder_state&) {
  return {at.samples + 1, at.sink};
}
static constexpr std::size_t most_per_record(const cut_time_sink&) { return 1; }
static inline cut_time_cursor sink_cursor(cut_time_sink& k) { return {k.sink.samples, &k.sink}; }
static inline cut_time_cursor last_cursor(cut_time_sink& k) { return {k.sink.stop - 1, &k.sink}; }
static inline void commit(cut_time_sink& k, cut_time_cursor at) {
  commit(k.sink, {k.sink.ended ? k.sink.ended_sample : at.samples, &k.sink});
}
static inline bool accepts(const cut_time_sink& k) { return !k.sink.stopped && !k.sink.ended; }
static inline bool make_room(cut_time_sink& k, const decoder_state&, std::uint64_t) {
  return accepts(k);
}
static inline cut_time_cursor reserve(cut_time_sink& k) { return sink_cursor(k); }
static inline void flush_before_wait(byte_stream&, cut_time_sink&, std::size_t) {}
static inline void note_record(cut_time_sink&, record_kind, byte_stream&, std::uint64_t,
                               cut_time_cursor) {}
static inline void note_record(cut_time_sink& k, record_kind kind, block_cursor& in,
                               std::uint64_t offset, cut_time_cursor at) {
  note_record(k.sink, kind, in, offset, cut_cursor{at.samples, at.sink});
}
static inline void note_cut(cut_time_sink& k, std::uint8_t tag, std::uint64_t offset) {
  note_cut(k.sink, tag, offset);
  if (k.sink.ended && k.sink.ended_at == UINT64_MAX) k.sink.ended_at = offset;
}

// The same sink over a chunk of the parallel pass, which also notes whether a C record was read:
// the offsets at the chunk's end are then the decoder's, else those before the chunk. A sink of
// its own, so that the loop over a piece pays nothing for the test.
struct cut_chunk_sink {
  cut_sink& sink;
  bool offsets_read = false;
};
static constexpr std::size_t most_per_record(const cut_chunk_sink&) { return 1; }
static inline cut_cursor sink_cursor(cut_chunk_sink& k) { return sink_cursor(k.sink); }
static inline cut_cursor last_cursor(cut_chunk_sink& k) { return last_cursor(k.sink); }
static inline void commit(cut_chunk_sink& k, cut_cursor at) { commit(k.sink, at); }
static inline bool make_room(cut_chunk_sink& k, const decoder_state& s, std::uint64_t offset) {
  return make_room(k.sink, s, offset);
}
static inline bool accepts(const cut_chunk_sink& k) { return accepts(k.sink); }
static inline cut_cursor reserve(cut_chunk_sink& k) { return reserve(k.sink); }
static inline void flush_before_wait(byte_stream&, cut_chunk_sink&, std::size_t) {}
template <typename Source>
static inline void note_record(cut_chunk_sink& k, record_kind kind, Source& in,
                               std::uint64_t offset, cut_cursor at) {
  if (kind == record_kind::offsets) k.offsets_read = true;
  note_record(k.sink, kind, in, offset, at);
}
static inline void note_cut(cut_chunk_sink& k, std::uint8_t tag, std::uint64_t offset) {
  note_cut(k.sink, tag, offset);
}

void open_piece(piece_writer& out, write_fn write, void* context) {
  out = {};
  out.write = write;
  out.context = context;
}

static bool put(piece_writer& out, const void* data, std::size_t size) {
  if (!out.error && size) out.error = out.write(out.context, static_cast<const char*>(data), size);
  return !out.error;
}

bool start_piece_output(piece_writer& out) {
  if (!out.started) put(out, header_magic, sizeof header_magic);
  out.started = true;
  return !out.error;
}

std::size_t rebuild_sample(std::uint8_t tag, const decoder_state& s, unsigned char* into) {
  unsigned char* at = into;
  *at++ = tag;
  if (tag == tag_timed_sample) at = write_A_time(s, at);
  for (const std::int8_t sample : s.sample) *at++ = static_cast<unsigned char>(sample);
  return static_cast<std::size_t>(at - into);
}

// Writes the input's bytes from..to, which lie in the carry and the current block.
static bool emit(cut_reader& r, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t carry_end = r.carry_at + r.carry_len;
  if (from < to && from < carry_end) {
    const std::uint64_t end = std::min(to, carry_end);
    put(*r.out, r.carry + (from - r.carry_at), static_cast<std::size_t>(end - from));
    from = end;
  }
  if (from < to)
    put(*r.out, r.stream.block + (from - r.stream.offset), static_cast<std::size_t>(to - from));
  r.copy_from = to;
  if (r.out->error) r.write_failed = true;
  return !r.write_failed;
}

// Keeps the last cut_carry bytes read so far: the carry's, then the current block's.
static void keep_carry(cut_reader& r) {
  const byte_stream& in = r.stream;
  const std::uint64_t block_end = in.offset + in.len;
  if (in.len >= cut_carry) {
    std::memcpy(r.carry, in.block + in.len - cut_carry, cut_carry);
    r.carry_len = cut_carry;
  } else {
    const std::size_t old = std::min(r.carry_len, cut_carry - in.len);
    std::memmove(r.carry, r.carry + r.carry_len - old, old);
    std::memcpy(r.carry + old, in.block, in.len);
    r.carry_len = old + in.len;
  }
  r.carry_at = block_end - r.carry_len;
}

// The stream's source: before the stream reads its next block over the current one, the
// piece takes the current block's bytes, all but the last few. Those stay in the carry: the
// record that the loop is reading may start there, and may turn out to lie outside the piece.
static std::ptrdiff_t read_through_copier(void* context, unsigned char* into,
                                          std::size_t capacity) {
  cut_reader& r = *static_cast<cut_reader*>(context);
  const std::uint64_t block_end = r.stream.offset + r.stream.len;
  if (r.out && block_end > r.copy_from + cut_carry && !emit(r, r.copy_from, block_end - cut_carry))
    return -1;  // the output failed: read no more
  keep_carry(r);
  return r.source.read(r.source.context, into, capacity);
}

static void reset_reader(cut_reader& r, byte_source source, std::uint64_t offset) {
  r.source = source;
  r.state = {};
  r.sink = {};
  r.out = nullptr;
  r.copy_from = 0;
  r.found = false;
  r.write_failed = false;
  r.carry_at = offset;
  r.carry_len = 0;
  r.sink.stream = &r.stream;
  open_stream(r.stream, {read_through_copier, &r, nullptr}, offset);
}

cut_status open_cut(cut_reader& r, byte_source source) {
  reset_reader(r, source, 0);
  if (accept_header(r.stream)) return cut_status::done;
  return r.stream.error ? cut_status::read_error : cut_status::not_a_recording;
}

void open_cut_at(cut_reader& r, byte_source source, std::uint64_t offset,
                 const decoder_state& state, std::uint64_t samples) {
  reset_reader(r, source, offset);
  r.state = state;
  r.sink.samples = samples;
}

// The record loop over the cut sink. Speed: a function of its own, so that the compiler lays
// the loop out as the hot code it is, whatever the code around its call.
[[gnu::hot, gnu::noinline]] static void run_loop(cut_reader& r) {
  decode_records(r.stream, r.state, r.sink);
}

// Runs the record loop to the boundary after sample `stop`, or to the end of the input.
static void read_to(cut_reader& r, std::uint64_t stop) {
  r.sink.stop = stop;
  r.sink.stopped = r.sink.samples >= stop;
  if (!r.sink.stopped) run_loop(r);
}

[[gnu::hot, gnu::noinline]] static void run_loop_by_time(cut_reader& r) {
  cut_time_sink by_time{r.sink};
  decode_records(r.stream, r.state, by_time);
}

// read_to for a piece that may also end by time. When a timed sample has ended it, the decoder
// and the stream go back to just after that sample's record, which lies in the block.
static void read_by_time(cut_reader& r, std::uint64_t stop) {
  cut_sink& k = r.sink;
  k.stop = stop;
  k.stopped = k.samples >= stop;
  if (k.stopped) return;
  run_loop_by_time(r);
  if (!k.ended) return;
  r.state = k.ended_state;
  r.stream.pos = static_cast<std::size_t>(k.ended_end - r.stream.offset);
}

void cut_by_time(cut_reader& r, time_units every) {
  r.sink.every = every;
  if (r.sink.timed) r.sink.end_place = r.sink.first_place + every;
}

// Runs the record loop to the end of the next sample's record, noting where it starts.
static void read_to_start(cut_reader& r) {
  r.sink.stop = r.sink.samples + 1;
  r.sink.stopped = false;
  r.sink.start = stream_offset(r.stream);
  cut_start_sink looking{r.sink};
  decode_records(r.stream, r.state, looking);
}

std::uint64_t read_chunk(cut_reader& r, bool& offsets_read) {
  r.sink.stop = UINT64_MAX;
  r.sink.stopped = false;
  cut_chunk_sink chunk{r.sink};
  decode_records(r.stream, r.state, chunk);
  offsets_read = chunk.offsets_read;
  return r.sink.samples;
}

std::uint64_t skip_samples(cut_reader& r, std::uint64_t n) {
  read_to(r, n);
  return r.sink.samples;
}

bool find_piece(cut_reader& r) {
  if (r.found) return true;
  cut_sink& k = r.sink;
  k.report = {};
  k.report_from = k.samples + 1;
  read_to_start(r);
  r.found = k.samples == k.report_from && !r.stream.error;
  r.piece_start = k.start;
  return r.found;
}

// Writes the C record that gives the piece's decoder the offsets in force at its first
// sample, unless it has them already.
static void write_offsets(piece_writer& out, const std::int8_t (&offsets)[3]) {
  if (out.offsets_known && std::memcmp(out.offsets, offsets, sizeof offsets) == 0) return;
  const unsigned char record[4] = {tag_offsets, static_cast<unsigned char>(offsets[0]),
                                   static_cast<unsigned char>(offsets[1]),
                                   static_cast<unsigned char>(offsets[2])};
  put(out, record, sizeof record);
}

void start_piece_at(piece_writer& out, const std::int8_t (&offsets)[3]) {
  start_piece_output(out);
  write_offsets(out, offsets);
  // What follows may hold C records: a later piece in the same output writes its own.
  out.offsets_known = false;
}

cut_status copy_piece(cut_reader& r, std::uint64_t to, piece_writer& out, piece_report& report) {
  if (!find_piece(r)) return r.stream.error ? cut_status::read_error : cut_status::no_sample;
  r.found = false;
  start_piece_at(out, r.state.offset);
  r.out = &out;
  r.copy_from = r.piece_start;
  if (r.sink.every)
    read_by_time(r, to);
  else
    read_to(r, to);
  cut_sink& k = r.sink;
  cut_status status = cut_status::done;
  if (r.write_failed) {
    status = cut_status::write_error;
  } else if (r.stream.error) {
    status = cut_status::read_error;
  } else if (k.ended) {
    emit(r, r.copy_from, k.ended_at);
  } else if (r.stream.eof && r.sink.cut) {
    emit(r, r.copy_from, r.sink.cut_offset);
    if (r.sink.cut_tag == tag_timed_sample || r.sink.cut_tag == tag_sample) {
      unsigned char record[longest_record];
      put(out, record, rebuild_sample(r.sink.cut_tag, r.state, record));
    }
  } else {
    emit(r, r.copy_from, stream_offset(r.stream));
  }
  r.out = nullptr;
  if (status == cut_status::done && out.error) status = cut_status::write_error;
  report = k.report;
  report.first = k.report_from;
  report.last = k.ended ? k.ended_sample - 1 : k.samples;
  if (k.ended) {  // the sample that ended the piece starts the next one
    k.ended = false;
    r.found = true;
    r.piece_start = k.ended_at;
    k.report = k.next_report;
    k.report_from = k.ended_sample;
  }
  return status;
}

}  // namespace sampledump
