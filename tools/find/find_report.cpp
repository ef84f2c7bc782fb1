#include "find_report.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/csv.h"
#include "text/decimal.h"
#include "text/json.h"
#include "text/shortest.h"

namespace sampledump::find {

// True once no later sample can make the range a refused one. Only a sample number past the
// last sample, as the end, or a recording without timed samples, for an end by time, are
// found at the end of the file; any other refusal comes before the range's first sample.
static bool range_certain(const range_resolver& r) {
  if (!r.from) return false;
  if (r.to) return r.to >= r.from;
  if (!r.has_end) return true;
  return r.end.kind != address_kind::sample && r.clock.timed > 0;
}

// Writes `size` bytes to standard output, or while the range is not certain holds them.
static void write_out(report& r, const char* data, std::size_t size) {
  if (!r.released) {
    if (!r.held && !r.hold_error && !(r.held = std::tmpfile())) r.hold_error = errno;
    if (r.held && std::fwrite(data, 1, size, r.held) != size && !r.hold_error)
      r.hold_error = errno ? errno : EIO;
    return;
  }
  if (!r.write_error && std::fwrite(data, 1, size, stdout) != size)
    r.write_error = errno ? errno : EIO;
}

// Sends what was held to standard output, and from now on writes there.
void release(report& r) {
  r.released = true;
  if (!r.held) return;
  std::rewind(r.held);
  char block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, r.held)) != 0;)
    write_out(r, block, n);
  if (std::ferror(r.held) && !r.hold_error) r.hold_error = errno ? errno : EIO;
  std::fclose(r.held);
  r.held = nullptr;
}

// Forgets what was held, for a range that is refused.
void discard(report& r) {
  if (r.held) std::fclose(r.held);
  r.held = nullptr;
  r.lines_len = 0;
}

static void append_heading(report& r);

static void append_number(std::string& out, std::int64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

// The writers of an event's line, each writing at `at` and returning the end: speed, as a
// recording of noise holds a run every few samples and a line each.

// "00" to "99".
static constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

static char* put_number(char* at, std::int64_t v) { return std::to_chars(at, at + 24, v).ptr; }

// The digits of `magnitude`, written backwards so that they end at `end`; returns their start.
static char* put_digits_before(char* end, std::uint64_t magnitude) {
  while (magnitude >= 100) {
    end -= 2;
    std::memcpy(end, two_digits + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    end -= 2;
    std::memcpy(end, two_digits + 2 * magnitude, 2);
  } else {
    *--end = static_cast<char>('0' + magnitude);
  }
  return end;
}

static constexpr std::uint64_t power_of_ten(std::size_t n) {
  return n == 0 ? 1 : 10 * power_of_ten(n - 1);
}

// A number right-aligned in `width` characters, or wider when it needs more. Speed: a number
// that fits, nearly all of them, is written in place at the field's end, behind spaces.
template <std::size_t width>
static char* put_column(char* at, std::int64_t v) {
  const std::uint64_t magnitude =
      v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  if (magnitude < power_of_ten(width - 1)) {  // its digits and a sign fit
    std::memset(at, ' ', width);
    char* const d = put_digits_before(at + width, magnitude);
    if (v < 0) d[-1] = '-';
    return at + width;
  }
  char digits[24];
  char* const end = digits + sizeof digits;
  char* d = put_digits_before(end, magnitude);
  if (v < 0) *--d = '-';
  const auto length = static_cast<std::size_t>(end - d);
  std::memset(at, ' ', width);
  char* const field_end = length < width ? at + width : at + length;
  std::memcpy(field_end - length, d, length);
  return field_end;
}

// A column of `width` written before on the line, again, `width` at least 13.
static char* put_copy(char* at, const char* column, std::size_t width) {
  if (width == 13) {  // speed: nearly all, a copy of a known size
    std::memcpy(at, column, 13);
    return at + 13;
  }
  std::memcpy(at, column, width);
  return at + width;
}

// The dated time (put_dated), in quotes for JSON; for none, null in JSON, "-" in the table and
// nothing in CSV.
static char* put_time(char* at, const dated_reading& t, output_format f) {
  const bool json = f == output_format::json;
  if (t.day == 0) {
    if (f == output_format::text) {
      *at = '-';
      return at + 1;
    }
    if (!json) return at;
    std::memcpy(at, "null", 4);
    return at + 4;
  }
  if (json) *at++ = '"';
  at = put_dated(at, t);
  if (json) *at++ = '"';
  return at;
}

// put_time, from the text of the time written last when it is the same.
static char* put_time(report& r, char* at, const dated_reading& t) {
  const dated_reading& last = r.last_time;
  if (r.last_time_len == 0 || t.day != last.day || t.reading.subsecond != last.reading.subsecond ||
      t.reading.second != last.reading.second || t.reading.minute != last.reading.minute ||
      t.reading.hour != last.reading.hour) {
    r.last_time = t;
    r.last_time_len =
        static_cast<std::size_t>(put_time(r.last_time_text, t, r.o->format) - r.last_time_text);
  }
  // Speed: a copy of a known size, past the time's end, within the line's room.
  std::memcpy(at, r.last_time_text, sizeof r.last_time_text);
  return at + r.last_time_len;
}

// A string literal, its length known where it is written.
template <std::size_t size>
static char* put_text(char* at, const char (&text)[size]) {
  std::memcpy(at, text, size - 1);
  return at + size - 1;
}

// Pads to `column` characters from `start`, and one space more. Speed: spaces of a known
// size, past the padding's end, within the line's room.
template <std::size_t column>
static char* pad_to(char* at, const char* start) {
  const auto length = static_cast<std::size_t>(at - start);
  std::memset(at, ' ', column + 1);
  return at + (length < column ? column - length + 1 : 1);
}

// Writes out what waits.
void flush_report(report& r) {
  if (!r.released && range_certain(*r.range)) release(r);
  write_out(r, r.lines.get(), r.lines_len);
  r.lines_len = 0;
}

// Where an event's line is written, after what waits: room for longest_event more.
static char* line_start(report& r) {
  if (r.lines_len >= lines_room) flush_report(r);
  return r.lines.get() + r.lines_len;
}

// Appends text to what waits.
static void append_text(report& r, std::string_view text) {
  if (r.lines_len + text.size() > lines_room) flush_report(r);
  if (text.size() > lines_room) {
    write_out(r, text.data(), text.size());
    return;
  }
  std::memcpy(r.lines.get() + r.lines_len, text.data(), text.size());
  r.lines_len += text.size();
}

// The seconds from the first timed sample's time to `t`'s, as the shortest decimal that reads
// back as the same double: sampledump-export's elapsed at a timed sample.
static char* put_onset(const report& r, char* at, const dated_reading& t) {
  return put_double(at, to_seconds(place_of(t) - place_of(r.first.time)));
}

// An annotation: onset, duration and description. An event before the first timed sample has
// no onset, and is counted and left out.
static void add_annotation(report& r, std::uint64_t sample, const dated_reading& from,
                           const dated_reading& to, std::string_view description) {
  if (!r.first_known || sample < r.first.sample) {
    ++r.left_out;
    return;
  }
  append_heading(r);
  char* const line = line_start(r);
  char* at = put_onset(r, line, from);
  *at++ = ',';
  // Never negative: a clock that stepped back within a run so far that its end's time comes
  // before its start's gives 0.
  const time_units duration = place_of(to) - place_of(from);
  at = put_double(at, to_seconds(duration > 0 ? duration : 0));
  *at++ = ',';
  std::memcpy(at, description.data(), description.size());
  at = put_text(at + description.size(), "\r\n");
  r.lines_len += static_cast<std::size_t>(at - line);
}

void add_run(void* context, const run_event& e) {
  report& r = *static_cast<report*>(context);
  const output_format format = r.o->format;
  if (format == output_format::annotations)
    return add_annotation(r, e.from_sample, e.from_time, e.to_time, r.description);
  const auto samples = static_cast<std::int64_t>(e.to_sample - e.from_sample + 1);
  append_heading(r);
  if (format == output_format::json || format == output_format::csv) append_text(r, r.run_prefix);
  char* const line = line_start(r);
  char* at = line;
  if (format == output_format::json) {
    at = put_number(at, static_cast<std::int64_t>(e.from_sample));
    at = put_text(at, R"(,"to_sample":)");
    at = put_number(at, static_cast<std::int64_t>(e.to_sample));
    at = put_text(at, R"(,"samples":)");
    at = put_number(at, samples);
    at = put_text(at, R"(,"from_time":)");
    at = put_time(r, at, e.from_time);
    at = put_text(at, R"(,"to_time":)");
    at = put_time(r, at, e.to_time);
    at = put_text(at, R"(,"peak":)");
    at = put_number(at, e.peak);
    at = put_text(at, R"(,"peak_sample":)");
    at = put_number(at, static_cast<std::int64_t>(e.peak_sample));
    at = put_text(at, "}\n");
  } else if (format == output_format::csv) {
    at = put_number(at, static_cast<std::int64_t>(e.from_sample));
    *at++ = ',';
    at = put_number(at, static_cast<std::int64_t>(e.to_sample));
    *at++ = ',';
    at = put_number(at, samples);
    *at++ = ',';
    at = put_time(r, at, e.from_time);
    *at++ = ',';
    at = put_time(r, at, e.to_time);
    *at++ = ',';
    at = put_number(at, e.peak);
    *at++ = ',';
    at = put_number(at, static_cast<std::int64_t>(e.peak_sample));
    at = put_text(at, ",,,\r\n");  // a fault's columns
  } else {
    // Speed: where runs are many, most are one sample long, and their three sample numbers
    // are one: written once, and copied.
    char* const from_column = at;
    at = put_column<13>(at, static_cast<std::int64_t>(e.from_sample));
    const auto from_width = static_cast<std::size_t>(at - from_column);
    char* const to_column = at;
    at = e.to_sample == e.from_sample ? put_copy(at, from_column, from_width)
                                      : put_column<13>(at, static_cast<std::int64_t>(e.to_sample));
    const auto to_width = static_cast<std::size_t>(at - to_column);
    at = put_column<11>(at, samples);
    at = put_text(at, "  ");
    char* start = at;
    at = pad_to<19>(put_time(r, at, e.from_time), start);
    start = at;
    at = pad_to<19>(put_time(r, at, e.to_time), start);
    at = put_column<4>(at, e.peak);
    if (e.peak_sample == e.from_sample)
      at = put_copy(at, from_column, from_width);
    else if (e.peak_sample == e.to_sample)
      at = put_copy(at, to_column, to_width);
    else
      at = put_column<13>(at, static_cast<std::int64_t>(e.peak_sample));
    *at++ = '\n';
  }
  r.lines_len += static_cast<std::size_t>(at - line);
}

// "D/HH:MM:SS.ffff", or for none "null" (JSON), "-" (text) or nothing (CSV).
static void append_time(std::string& out, const dated_reading& t, output_format f) {
  char text[64];
  out.append(text, put_time(text, t, f));
}

void add_clock_fault(void* context, const clock_fault& f) {
  report& r = *static_cast<report*>(context);
  std::string out;
  const bool gap = f.kind == clock_anomaly::gap;
  const output_format format = r.o->format;
  if (format == output_format::annotations)
    return add_annotation(r, f.sample, f.time, f.time, gap ? "gap" : "step_back");
  if (format == output_format::json) {
    out += R"({"path":)" + r.path_json + R"(,"kind":)" + (gap ? R"("gap")" : R"("step_back")") +
           R"(,"sample":)";
    append_number(out, static_cast<std::int64_t>(f.sample));
    out += R"(,"time":)";
    append_time(out, f.time, format);
    out += R"(,"step_seconds":)";
    append_seconds(out, f.step);
    out += "}\n";
  } else if (format == output_format::csv) {
    append_heading(r);
    out += r.fault_prefix;
    out += gap ? "gap" : "step_back";
    out += ",,,,,,,,,,";  // a run's columns
    append_number(out, static_cast<std::int64_t>(f.sample));
    out += ',';
    append_time(out, f.time, format);
    out += ',';
    append_seconds(out, f.step);
    out += csv_line_end;
  } else {
    append_heading(r);
    out += gap ? "  gap of " : "  step back of ";
    append_seconds(out, f.step < 0 ? -f.step : f.step);
    out += " s to ";
    append_time(out, f.time, format);
    out += " at sample ";
    append_number(out, static_cast<std::int64_t>(f.sample));
    out += '\n';
  }
  append_text(r, out);
}

void add_first_timed(void* context, const first_timed& f) {
  report& r = *static_cast<report*>(context);
  r.first_known = true;
  r.first = f;
}

static void append_plural(std::string& out, std::uint64_t n, const char* one, const char* many) {
  append_number(out, static_cast<std::int64_t>(n));
  out += ' ';
  out += n == 1 ? one : many;
}

// The header row of the CSV table: every key of the JSON lines, of a run, a fault or the counts,
// with `kind` to tell a run ("run") from a fault ("gap", "step_back").
static constexpr std::string_view csv_events_header =
    "path,kind,channel,condition,from_sample,to_sample,samples,from_time,to_time,peak,peak_sample,"
    "sample,time,step_seconds\r\n";
static constexpr std::string_view csv_counts_header =
    "path,from_sample,to_sample,runs,step_backs,gaps\r\n";

// The lines that open a file's table, once, before its first event or its totals: so a file
// that turns out to be no recording prints nothing. CSV and annotations have one header row,
// before the first file's.
static void append_heading(report& r) {
  if (r.headed) return;
  r.headed = true;
  const options& o = *r.o;
  if (o.format == output_format::csv)
    return append_text(r, o.count ? csv_counts_header : csv_events_header);
  if (o.format == output_format::annotations)
    return append_text(r, "onset,duration,description\r\n");
  std::string out;
  if (r.blank_line) out += '\n';
  append_display_name(out, r.path);
  out += ':';
  if (o.query) {
    out += " channel " + std::to_string(o.query->channel) + ' ' + condition_text(*o.query);
    if (o.hysteresis) out += ", hysteresis " + std::to_string(o.hysteresis);
    if (o.least_samples > 1) out += ", at least " + std::to_string(o.least_samples) + " samples";
  }
  if (o.clock) out += o.query ? ", and the clock" : " the clock";
  out += '\n';
  if (o.query && !o.count)
    out +=
        "  from sample    to sample    samples  from time           to time             "
        "peak  peak sample\n";
  append_text(r, out);
}

// The line that closes a file's table, or its counts as JSON; `range` is null for the whole
// file.
void append_totals(report& r, const event_counts& counts, const range_result* range) {
  const options& o = *r.o;
  std::string out;
  if (o.format == output_format::csv || o.format == output_format::annotations) {
    append_heading(r);
    if (!o.count) return;
    out += r.fault_prefix;  // the path and its comma
    if (range)
      out += std::to_string(range->from) + ',' + std::to_string(range->to);
    else
      out += ',';
    out += ',';
    if (o.query) out += std::to_string(counts.runs);
    out += ',';
    if (o.clock)
      out += std::to_string(counts.step_backs) + ',' + std::to_string(counts.gaps);
    else
      out += ',';
    out += csv_line_end;
  } else if (o.json) {
    if (!o.count) return;
    out += R"({"path":)" + r.path_json;
    if (range)
      out += R"(,"from_sample":)" + std::to_string(range->from) + R"(,"to_sample":)" +
             std::to_string(range->to);
    if (o.query) out += R"(,"runs":)" + std::to_string(counts.runs);
    if (o.clock)
      out += R"(,"step_backs":)" + std::to_string(counts.step_backs) + R"(,"gaps":)" +
             std::to_string(counts.gaps);
    out += "}\n";
  } else {
    append_heading(r);
    out += "  ";
    if (range)
      out += "samples " + std::to_string(range->from) + " to " + std::to_string(range->to) + ": ";
    if (o.query) append_plural(out, counts.runs, "run", "runs");
    if (o.query && o.clock) out += ", ";
    if (o.clock) {
      append_plural(out, counts.step_backs, "step back", "steps back");
      out += ", ";
      append_plural(out, counts.gaps, "gap", "gaps");
    }
    out += '\n';
  }
  append_text(r, out);
}

// Hands over the events written.
static void send_events(event_queue& q) {
  const auto size = static_cast<std::size_t>(q.at - q.start);
#if defined(__SSE2__)
  _mm_sfence();  // the events written past the caches are in memory before the hand-over
#endif
  if (q.behind.state)
    behind_filled(q.behind, size);
  else
    q.behind.write(q.behind.context, q.start, size);
  q.start = q.at;
}

// Hands over the events written, and finds room for more.
static void make_room(event_queue& q) {
  send_events(q);
  std::size_t size = sizeof q.items;
  q.start = q.behind.state ? behind_room(q.behind, event_item, size) : q.items;
  q.at = q.start;
  q.end = q.start + size;
}

// Writes an event's item at `to`. Speed: for the report's thread, with SSE2, the item goes
// past the caches into memory, from where the other processor reads it. Written into this
// processor's cache, each item's line would first have to be taken from the other's, which
// read it last time round the ring, and the events after it would wait for that; a recording
// of noise gives an event every ten samples.
static void put_item(const event_queue& q, char* to, const char (&item)[event_item]) {
#if defined(__SSE2__)
  if (q.behind.state) {
    __m128i lanes[event_item / sizeof(__m128i)];
    std::memcpy(lanes, item, sizeof lanes);
    auto* const line = reinterpret_cast<__m128i*>(to);  // on a cache line's start
    for (std::size_t k = 0; k < std::size(lanes); ++k) _mm_stream_si128(line + k, lanes[k]);
    return;
  }
#endif
  std::memcpy(to, item, event_item);
}

// Hands an event found to the report's thread.
template <typename Event>
static void hand_over(void* context, const Event& e) {
  event_queue& q = *static_cast<event_queue*>(context);
  if (q.at == q.end) make_room(q);
  char item[event_item] = {};
  if constexpr (std::is_same_v<Event, first_timed>) {
    const clock_fault f{e.sample, clock_anomaly::none, 0, e.time};
    std::memcpy(item + sizeof(std::uint64_t), &f, sizeof f);
  } else if constexpr (std::is_same_v<Event, clock_fault>)
    std::memcpy(item + sizeof(std::uint64_t), &e, sizeof e);
  else
    std::memcpy(item, &e, sizeof e);
  put_item(q, q.at, item);
  q.at += event_item;
}

// The report's thread: writes the events handed over, whole ones, into the report.
static int report_events(void* context, const char* bytes, std::size_t size) {
  for (const char* at = bytes; at + event_item <= bytes + size; at += event_item) {
    std::uint64_t first_sample;
    std::memcpy(&first_sample, at, sizeof first_sample);
    if (first_sample == 0) {
      clock_fault f;
      std::memcpy(&f, at + sizeof first_sample, sizeof f);
      if (f.kind == clock_anomaly::none)
        add_first_timed(context, {f.sample, f.time});
      else
        add_clock_fault(context, f);
    } else {
      run_event e;
      std::memcpy(&e, at, sizeof e);
      add_run(context, e);
    }
  }
  return 0;
}

void open_report(report& r, const options& o, const char* path, bool blank_line) {
  r.o = &o;
  r.path = path;
  r.blank_line = blank_line;
  append_json_string(r.path_json, path);
  if (o.query && o.json) {
    r.run_prefix = R"({"path":)" + r.path_json + R"(,"channel":)" +
                   std::to_string(o.query->channel) + R"(,"condition":)";
    append_json_string(r.run_prefix, condition_text(*o.query));
    r.run_prefix += R"(,"from_sample":)";
  }
  if (o.format == output_format::csv) {
    // The path as the JSON's string reads, in UTF-8.
    std::string text;
    append_json_text(text, path);
    append_csv_field(r.fault_prefix, text);
    r.fault_prefix += ',';
    if (o.query) {
      r.run_prefix = r.fault_prefix + "run," + std::to_string(o.query->channel) + ',';
      append_csv_field(r.run_prefix, condition_text(*o.query));
      r.run_prefix += ',';
    }
  }
  if (o.query)
    append_csv_field(r.description, "channel " + std::to_string(o.query->channel) + ' ' +
                                        condition_text(*o.query));
  r.headed = o.json || (blank_line &&
                        (o.format == output_format::csv || o.format == output_format::annotations));
}

std::unique_ptr<event_queue> report_behind(report& r, event_options& options) {
  auto queue = std::make_unique<event_queue>();
  queue->behind = start_write_behind(report_events, &r, event_item, event_block);
  options.on_run = hand_over<run_event>;
  options.on_clock_fault = hand_over<clock_fault>;
  if (options.on_first_timed) options.on_first_timed = hand_over<first_timed>;
  options.context = queue.get();
  return queue;
}

void finish_report_behind(event_queue& q) {
  send_events(q);
  finish_write_behind(q.behind);
}

}  // namespace sampledump::find
