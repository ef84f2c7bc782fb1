// sampledump-find: where in each recording named on the command line one channel goes past a
// threshold, and where its clock steps back or leaps, as a table or as one line of JSON per
// event; in the whole recording, or in a range of it (--from, --to: src/time/address.h). Each
// file is read once, by the event sink's record loop (src/events.h); a range, up to its end.
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "arguments.h"
#include "events.h"
#include "overview_json.h"
#include "platform/platform.h"
#include "time/address.h"
#include "time/resolve.h"
#include "write_behind.h"

#ifndef SAMPLEDUMP_VERSION
#error "the build defines SAMPLEDUMP_VERSION, the project's version"
#endif

namespace {

using namespace sampledump;

constexpr const char* program = "sampledump-find";

void print_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: %s --channel N (--above V | --below V | --outside LO:HI)\n"
               "                       [--hysteresis H] [--min-samples K] [--clock]\n"
               "                       [--from A] [--to B] [--count] [--json] [--] FILE...\n"
               "       %s --clock [--from A] [--to B] [--count] [--json] [--] FILE...\n"
               "       %s --help | --version\n",
               program, program, program);
}

void print_help() {
  print_usage(stdout);
  std::fputs(
      "\nFinds the runs of samples where a channel of each KM01 recording goes past a\n"
      "threshold, and with --clock every step back and gap of its clock. Each file is read\n"
      "once and reported on its own; a file that cannot be read gets a message on standard\n"
      "error and the others are still reported.\n\n"
      "  --channel N        the channel, 0 to 2\n"
      "  --above V          runs of values above V\n"
      "  --below V          runs of values below V\n"
      "  --outside LO:HI    runs of values below LO or above HI\n"
      "  --hysteresis H     a run lasts while its values stay past the threshold less H\n"
      "                     (default 0)\n"
      "  --min-samples K    leave out runs of fewer than K samples (default 1)\n"
      "  --clock            every step back and gap of the clock, as sampledump-info counts\n"
      "                     them\n"
      "  --from A           look from address A on (default: the first sample)\n"
      "  --to B             look up to address B, included (default: the last sample)\n"
      "  --count            only the counts\n"
      "  --json             one JSON object per event (with --count, per file), each on a\n"
      "                     line of its own\n"
      "  --                 every argument after it is a file\n"
      "  -h, --help         this text\n"
      "  --version          the version\n\n"
      "Samples are numbered from 1 as sampledump prints them; a time is that of the nearest\n"
      "timed sample at or before, with its day: D/HH:MM:SS.ffff. Within a range, the events\n"
      "are those of its samples alone: a run that goes on past an end of the range is cut\n"
      "there.\n"
      "Exit status: 0 every file read, 1 a file could not be read or has no such range,\n"
      "2 wrong usage. man sampledump-find names the JSON keys.\n\n",
      stdout);
  std::fputs(address_help, stdout);
}

struct options {
  std::optional<int> channel;
  std::optional<run_query> query;  // the condition, without its channel until the end
  int hysteresis = 0;
  std::uint64_t least_samples = 1;
  bool clock = false;
  bool count = false;
  bool json = false;
  std::optional<address> from;  // the range's ends, if given
  std::optional<address> to;
  std::vector<const char*> paths;
};

// A whole string as a signed decimal number within `limit` either way.
std::optional<int> parse_integer(std::string_view s, int limit = 1 << 20) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v > limit || v < -limit)
    return std::nullopt;
  return v;
}

// Applies an option that takes a value; an empty string when it is right, else the message.
std::string apply_value(options& o, const arguments::option& option) {
  const std::string name(option.name);
  const std::string_view value = option.value;
  const auto condition = [&](run_query q) {
    if (o.query) return "one condition only: " + name + " after another";
    o.query = q;
    return std::string();
  };
  if (name == "--channel") {
    const auto v = parse_integer(value);
    if (!v || *v < 0 || *v > 2) return "--channel takes 0, 1 or 2";
    o.channel = *v;
    return "";
  }
  if (name == "--above" || name == "--below") {
    const auto v = parse_integer(value);
    if (!v) return name + " takes a whole number";
    run_query q;
    q.condition = name == "--above" ? run_condition::above : run_condition::below;
    q.threshold = *v;
    return condition(q);
  }
  if (name == "--outside") {
    const std::size_t colon = value.find(':', 1);
    const auto low = parse_integer(value.substr(0, colon));
    const auto high =
        colon == std::string_view::npos ? std::nullopt : parse_integer(value.substr(colon + 1));
    if (!low || !high || *low > *high) return "--outside takes LO:HI, whole numbers, LO <= HI";
    run_query q;
    q.condition = run_condition::outside;
    q.low = *low;
    q.high = *high;
    return condition(q);
  }
  if (name == "--hysteresis") {
    const auto v = parse_integer(value);
    if (!v || *v < 0) return "--hysteresis takes a whole number, 0 or more";
    o.hysteresis = *v;
    return "";
  }
  if (name == "--from" || name == "--to") {
    std::string error;
    address a;
    if (!parse_address(value, a, error)) return name + ": " + error;
    (name == "--from" ? o.from : o.to) = a;
    return "";
  }
  if (name == "--min-samples") {
    const auto v = arguments::parse_number(value);
    if (!v || *v == 0) return "--min-samples takes a whole number, 1 or more";
    o.least_samples = *v;
    return "";
  }
  return "unknown option '" + name + "'";
}

// Reads the command line into `o`; an empty string when it is right, else the message.
std::string parse_args(int argc, char** argv, options& o) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.paths.push_back(argv[i]);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--clock" || arg == "--count" || arg == "--json") {
      (arg == "--clock" ? o.clock : arg == "--count" ? o.count : o.json) = true;
    } else if (arg.substr(0, 2) != "--" || arg.size() == 2) {
      return "unknown option '" + std::string(arg) + "'";
    } else {
      arguments::option option;
      if (!arguments::take_option(argc, argv, i, option))
        return std::string(arg) + " needs a value";
      if (std::string message = apply_value(o, option); !message.empty()) return message;
    }
  }
  if (o.query.has_value() != o.channel.has_value())
    return o.query ? "a condition needs --channel" : "--channel needs a condition";
  if (!o.query && !o.clock) return "nothing to find: give a condition or --clock";
  if (o.paths.empty()) return "no file given";
  if (o.query) {
    o.query->channel = *o.channel;
    o.query->hysteresis = o.hysteresis;
    o.query->least_samples = o.least_samples;
  }
  return "";
}

// The longest line of an event after its JSON prefix, with room for what the line's writers
// write past a field's end (put_time, pad_to), and how much of them waits for output.
constexpr std::size_t longest_event = 320;
constexpr std::size_t lines_room = std::size_t{1} << 16;

// What one file's report is written into, and the file it is about.
struct report {
  const options* o = nullptr;
  std::string_view path;
  std::string path_json;    // the path as a JSON string, quotes included
  std::string run_prefix;   // a run's JSON line up to its first sample's number
  bool blank_line = false;  // before the heading: a table came before
  bool headed = false;
  // The last time written and its text: speed, as a recording of noise gives run after run
  // between the same two timed samples.
  dated_reading last_time;
  char last_time_text[48];  // as long as any time put_time writes
  std::size_t last_time_len = 0;
  // What waits for standard output: speed, as events' lines are written in place.
  std::unique_ptr<char[]> lines = std::make_unique<char[]>(lines_room + longest_event);
  std::size_t lines_len = 0;
  int write_error = 0;  // errno of the first write to standard output that failed
  // A range whose end may yet turn out to be no range at all: what is written meanwhile is held
  // in a temporary file, so that nothing reaches standard output for a range that is refused.
  const range_resolver* range = nullptr;
  bool released = true;  // what is written goes to standard output
  std::FILE* held = nullptr;
  int hold_error = 0;  // errno of a failure to hold
};

// True once no later sample can make the range a refused one. Only a sample number past the
// last sample, as the end, or a recording without timed samples, for an end by time, are
// found at the end of the file; any other refusal comes before the range's first sample.
bool range_certain(const range_resolver& r) {
  if (!r.from) return false;
  if (r.to) return r.to >= r.from;
  if (!r.has_end) return true;
  return r.end.kind != address_kind::sample && r.clock.timed > 0;
}

// Writes `size` bytes to standard output, or while the range is not certain holds them.
void write_out(report& r, const char* data, std::size_t size) {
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

void append_heading(report& r);

void append_number(std::string& out, std::int64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

// The writers of an event's line, each writing at `at` and returning the end: speed, as a
// recording of noise holds a run every few samples and a line each.

// "00" to "99".
constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* put_number(char* at, std::int64_t v) { return std::to_chars(at, at + 24, v).ptr; }

// The digits of `magnitude`, written backwards so that they end at `end`; returns their start.
char* put_digits_before(char* end, std::uint64_t magnitude) {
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

constexpr std::uint64_t power_of_ten(std::size_t n) {
  return n == 0 ? 1 : 10 * power_of_ten(n - 1);
}

// A number right-aligned in `width` characters, or wider when it needs more. Speed: a number
// that fits, nearly all of them, is written in place at the field's end, behind spaces.
template <std::size_t width>
char* put_column(char* at, std::int64_t v) {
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
char* put_copy(char* at, const char* column, std::size_t width) {
  if (width == 13) {  // speed: nearly all, a copy of a known size
    std::memcpy(at, column, 13);
    return at + 13;
  }
  std::memcpy(at, column, width);
  return at + width;
}

// At least two digits, as the time's fields print.
char* put_field(char* at, unsigned v) {
  if (v >= 100) {
    *at++ = static_cast<char>('0' + v / 100);
    v %= 100;
  }
  std::memcpy(at, two_digits + 2 * v, 2);
  return at + 2;
}

// "D/HH:MM:SS.ffff" as format_reading writes the time, in quotes for JSON; for none, null
// in JSON and "-" in the table.
char* put_time(char* at, const dated_reading& t, bool json) {
  if (t.day == 0) {
    if (!json) {
      *at = '-';
      return at + 1;
    }
    std::memcpy(at, "null", 4);
    return at + 4;
  }
  if (json) *at++ = '"';
  at = put_number(at, t.day);
  *at++ = '/';
  at = put_field(at, t.reading.hour);
  *at++ = ':';
  at = put_field(at, t.reading.minute);
  *at++ = ':';
  at = put_field(at, t.reading.second);
  *at++ = '.';
  const std::uint32_t sub = t.reading.subsecond % 100000;
  if (sub >= 10000) {
    at = put_number(at, sub);
  } else {
    at = put_field(at, sub / 100);
    at = put_field(at, sub % 100);
  }
  if (json) *at++ = '"';
  return at;
}

// put_time, from the text of the time written last when it is the same.
char* put_time(report& r, char* at, const dated_reading& t, bool json) {
  const dated_reading& last = r.last_time;
  if (r.last_time_len == 0 || t.day != last.day || t.reading.subsecond != last.reading.subsecond ||
      t.reading.second != last.reading.second || t.reading.minute != last.reading.minute ||
      t.reading.hour != last.reading.hour) {
    r.last_time = t;
    r.last_time_len =
        static_cast<std::size_t>(put_time(r.last_time_text, t, json) - r.last_time_text);
  }
  // Speed: a copy of a known size, past the time's end, within the line's room.
  std::memcpy(at, r.last_time_text, sizeof r.last_time_text);
  return at + r.last_time_len;
}

// A string literal, its length known where it is written.
template <std::size_t size>
char* put_text(char* at, const char (&text)[size]) {
  std::memcpy(at, text, size - 1);
  return at + size - 1;
}

// Pads to `column` characters from `start`, and one space more. Speed: spaces of a known
// size, past the padding's end, within the line's room.
template <std::size_t column>
char* pad_to(char* at, const char* start) {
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
char* line_start(report& r) {
  if (r.lines_len >= lines_room) flush_report(r);
  return r.lines.get() + r.lines_len;
}

// Appends text to what waits.
void append_text(report& r, std::string_view text) {
  if (r.lines_len + text.size() > lines_room) flush_report(r);
  if (text.size() > lines_room) {
    write_out(r, text.data(), text.size());
    return;
  }
  std::memcpy(r.lines.get() + r.lines_len, text.data(), text.size());
  r.lines_len += text.size();
}

void add_run(void* context, const run_event& e) {
  report& r = *static_cast<report*>(context);
  if (r.o->count) return;
  const auto samples = static_cast<std::int64_t>(e.to_sample - e.from_sample + 1);
  if (r.o->json)
    append_text(r, r.run_prefix);
  else
    append_heading(r);
  char* const line = line_start(r);
  char* at = line;
  if (r.o->json) {
    at = put_number(at, static_cast<std::int64_t>(e.from_sample));
    at = put_text(at, R"(,"to_sample":)");
    at = put_number(at, static_cast<std::int64_t>(e.to_sample));
    at = put_text(at, R"(,"samples":)");
    at = put_number(at, samples);
    at = put_text(at, R"(,"from_time":)");
    at = put_time(r, at, e.from_time, true);
    at = put_text(at, R"(,"to_time":)");
    at = put_time(r, at, e.to_time, true);
    at = put_text(at, R"(,"peak":)");
    at = put_number(at, e.peak);
    at = put_text(at, R"(,"peak_sample":)");
    at = put_number(at, static_cast<std::int64_t>(e.peak_sample));
    at = put_text(at, "}\n");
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
    at = pad_to<19>(put_time(r, at, e.from_time, false), start);
    start = at;
    at = pad_to<19>(put_time(r, at, e.to_time, false), start);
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

// "D/HH:MM:SS.ffff", or "null" (JSON) or "-" (text) for none.
void append_time(std::string& out, const dated_reading& t, bool json) {
  char text[64];
  out.append(text, put_time(text, t, json));
}

void add_clock_fault(void* context, const clock_fault& f) {
  report& r = *static_cast<report*>(context);
  if (r.o->count) return;
  std::string out;
  const bool gap = f.kind == clock_anomaly::gap;
  if (r.o->json) {
    out += R"({"path":)" + r.path_json + R"(,"clock":)" + (gap ? R"("gap")" : R"("step_back")") +
           R"(,"sample":)";
    append_number(out, static_cast<std::int64_t>(f.sample));
    out += R"(,"time":)";
    append_time(out, f.time, true);
    out += R"(,"step_seconds":)";
    append_seconds(out, f.step);
    out += "}\n";
  } else {
    append_heading(r);
    out += gap ? "  gap of " : "  step back of ";
    append_seconds(out, f.step < 0 ? -f.step : f.step);
    out += " s to ";
    append_time(out, f.time, false);
    out += " at sample ";
    append_number(out, static_cast<std::int64_t>(f.sample));
    out += '\n';
  }
  append_text(r, out);
}

void append_plural(std::string& out, std::uint64_t n, const char* one, const char* many) {
  append_number(out, static_cast<std::int64_t>(n));
  out += ' ';
  out += n == 1 ? one : many;
}

// The lines that open a file's table, once, before its first event or its totals: so a file
// that turns out to be no recording prints nothing.
void append_heading(report& r) {
  if (r.headed) return;
  r.headed = true;
  const options& o = *r.o;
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
  if (o.json) {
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

// An event on its way to the report's thread, as the bytes of one cache line: a run_event, or
// a clock_fault after a first sample of 0, which no run has. Speed: each event the reading
// thread writes is one line that the other processor's cache gives up.
constexpr std::size_t event_item = 64;
static_assert(sizeof(run_event) == event_item && offsetof(run_event, from_sample) == 0);
static_assert(sizeof(std::uint64_t) + sizeof(clock_fault) <= event_item);

// The blocks that events are handed over in. Speed: small enough that the four of the ring
// stay in the caches of both processors, as each event's bytes go from one to the other.
constexpr std::size_t event_block = 64 * 1024;

// Events on their way to the report's thread, written in place into the block it takes next.
// Speed: a recording of noise gives an event every ten samples.
struct event_queue {
  write_behind behind;
  char* start = nullptr;  // the events written and not yet handed over
  char* at = nullptr;
  char* end = nullptr;
  char items[512 * event_item];  // where they are written when no thread could be had
};

// Hands over the events written.
void send_events(event_queue& q) {
  const auto size = static_cast<std::size_t>(q.at - q.start);
  if (q.behind.state)
    behind_filled(q.behind, size);
  else
    q.behind.write(q.behind.context, q.start, size);
  q.start = q.at;
}

// Hands over the events written, and finds room for more.
void make_room(event_queue& q) {
  send_events(q);
  std::size_t size = sizeof q.items;
  q.start = q.behind.state ? behind_room(q.behind, event_item, size) : q.items;
  q.at = q.start;
  q.end = q.start + size;
}

// Hands an event found to the report's thread.
template <typename Event>
void hand_over(void* context, const Event& e) {
  event_queue& q = *static_cast<event_queue*>(context);
  if (q.at == q.end) make_room(q);
  if constexpr (std::is_same_v<Event, clock_fault>) {
    std::memset(q.at, 0, sizeof(std::uint64_t));
    std::memcpy(q.at + sizeof(std::uint64_t), &e, sizeof e);
  } else {
    std::memcpy(q.at, &e, sizeof e);
  }
  q.at += event_item;
}

// The report's thread: writes the events handed over, whole ones, into the report.
int report_events(void* context, const char* bytes, std::size_t size) {
  for (const char* at = bytes; at + event_item <= bytes + size; at += event_item) {
    std::uint64_t first_sample;
    std::memcpy(&first_sample, at, sizeof first_sample);
    if (first_sample == 0) {
      clock_fault f;
      std::memcpy(&f, at + sizeof first_sample, sizeof f);
      add_clock_fault(context, f);
    } else {
      run_event e;
      std::memcpy(&e, at, sizeof e);
      add_run(context, e);
    }
  }
  return 0;
}

// Reads one file and writes its report; false after a message on standard error. `reported`
// says whether a table came before, and then whether one did including this file's;
// `write_error` is the error number of a failed write to standard output, or 0.
bool report_file(const char* path, const options& o, bool& reported, int& write_error) {
  std::string name;
  append_display_name(name, path);
  input_file file;
  if (!open_input(file, path)) {
    std::fprintf(stderr, "%s: %s: cannot open: %s\n", program, name.c_str(), std::strerror(errno));
    return false;
  }
  report r;
  r.o = &o;
  r.path = path;
  r.blank_line = reported;
  append_json_string(r.path_json, path);
  if (o.query && o.json) {
    r.run_prefix = R"({"path":)" + r.path_json + R"(,"channel":)" +
                   std::to_string(o.query->channel) + R"(,"condition":)";
    append_json_string(r.run_prefix, condition_text(*o.query));
    r.run_prefix += R"(,"from_sample":)";
  }
  r.headed = o.json;  // JSON lines have no heading
  event_options options;
  options.runs = o.query ? &*o.query : nullptr;
  options.clock = o.clock;
  options.on_run = add_run;
  options.on_clock_fault = add_clock_fault;
  options.context = &r;
  range_resolver resolver;
  if (o.from || o.to) {
    start_resolving(resolver, o.from ? &*o.from : nullptr, o.to ? &*o.to : nullptr);
    options.range = &resolver;
    r.range = &resolver;
    r.released = false;
  }
  // Speed: a whole file's events are written into the report on a second thread, while this
  // one reads on; a recording of noise gives a line every ten samples. Within a range, what is
  // written waits on the resolver's state as the reading goes, and stays on this thread.
  std::unique_ptr<event_queue> queue;
  if (!o.count && !options.range) {
    queue = std::make_unique<event_queue>();
    queue->behind = start_write_behind(report_events, &r, event_item, event_block);
    options.on_run = hand_over<run_event>;
    options.on_clock_fault = hand_over<clock_fault>;
    options.context = queue.get();
  }
  event_counts counts;
  errno = 0;
  const events_status status = find_events(file_source(file), options, counts);
  const int error = errno;
  if (queue) {
    send_events(*queue);
    finish_write_behind(queue->behind);
  }
  close_input(file);
  // A read error after the range's end does not matter, as it does not to sampledump-info.
  const bool read_error =
      status == events_status::read_error && !(options.range && range_known(resolver));
  range_result range;
  bool refused = false;
  if (status != events_status::not_a_recording && !read_error && options.range)
    refused = finish_resolving(resolver, range) != resolve_status::ok;
  if (refused) {
    discard(r);
  } else {
    if (!r.released) release(r);
    if (status != events_status::not_a_recording && !read_error)
      append_totals(r, counts, options.range ? &range : nullptr);
  }
  flush_report(r);
  reported = reported || (r.headed && !o.json && !refused);
  write_error = r.write_error;
  if (!write_error && std::fflush(stdout) != 0) write_error = errno ? errno : EIO;
  if (status == events_status::not_a_recording) {
    std::fprintf(stderr, "%s: %s: not a recording: no KM01 header\n", program, name.c_str());
    return false;
  }
  if (read_error) {
    std::fprintf(stderr, "%s: %s: read error: %s\n", program, name.c_str(),
                 error ? std::strerror(error) : "unknown error");
    return false;
  }
  if (refused) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(), range.message.c_str());
    return false;
  }
  if (r.hold_error) {
    std::fprintf(stderr, "%s: %s: cannot hold the events of the range: %s\n", program, name.c_str(),
                 std::strerror(r.hold_error));
    return false;
  }
  if (!range.note.empty())
    std::fprintf(stderr, "%s: %s: note: %s\n", program, name.c_str(), range.note.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      print_help();
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", program, SAMPLEDUMP_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  options o;
  if (const std::string message = parse_args(argc, argv, o); !message.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    print_usage(stderr);
    return 2;
  }
  int status = 0;
  bool reported = false;
  for (const char* path : o.paths) {
    int write_error = 0;
    if (!report_file(path, o, reported, write_error)) status = 1;
    if (write_error) {
      std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(write_error));
      return 1;
    }
  }
  if (std::fclose(stdout) != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
    return 1;
  }
  return status;
}
