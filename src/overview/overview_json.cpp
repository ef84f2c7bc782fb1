/*
 * Builds JSON objects by hand, straight onto the end of a caller's string, from figures already
 * gathered in an overview. One entry point describes the whole recording and the other a sample
 * range of it. Both write their own leading keys, then share the helpers that write the counts,
 * times, channels and anomalies, so the two objects agree in those keys. The pieces must run in
 * order, because commas and braces are split between them: append_counts ends with a comma, and
 * append_times_and_values closes the object its caller opened. A value that does not exist is
 * written as null, its key kept.
 */
#include "overview/overview_json.h"

#include <cstddef>
#include <cstdint>

#include "record/format.h"

namespace sampledump {

namespace {

void append_unsigned(std::string& out, std::uint64_t v) { out += std::to_string(v); }

// The key goes in unescaped, so it must hold no quote, backslash or control character; text from
// outside goes through append_json_string instead.
void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// A timed sample's time with its day (time/marks.h), as a JSON string.
void append_time(std::string& out, const dated_reading& t) {
  // Room for the longest dated time and its two quotes; there is no terminating zero, as the
  // length comes from where `at` ends up.
  char text[longest_dated + 2];
  char* at = text;
  *at++ = '"';
  at = put_dated(at, t);
  *at++ = '"';
  out.append(text, at);
}

void append_records(std::string& out, const overview& o) {
  out += '{';
  for (const record_layout& layout : record_layouts) {
    out += '"';
    out += static_cast<char>(layout.tag);
    out += "\":";
    append_unsigned(out, record_count(o, layout.kind));
    // The comma can follow every layout, the last too, because "stray" comes after them.
    out += ',';
  }
  append_key(out, "stray");
  append_unsigned(out, stray_bytes(o));
  out += '}';
}

void append_channels(std::string& out, const channel_stats (&channels)[3], std::uint64_t samples) {
  out += '[';
  for (int c = 0; c < 3; ++c) {
    if (c) out += ',';
    // Without samples there is no mean to divide out and no least or greatest value, so the five
    // figures are null and the stats are not read.
    if (samples == 0) {
      out += R"({"min":null,"max":null,"mean":null,"stddev":null,"rms":null})";
      continue;
    }
    const channel_stats& s = channels[c];
    out +=
        R"({"min":)" + std::to_string(s.min) + R"(,"max":)" + std::to_string(s.max) + R"(,"mean":)";
    append_mean(out, s.sum, samples);
    out += R"(,"stddev":)";
    append_stddev(out, s, samples);
    out += R"(,"rms":)";
    append_rms(out, s, samples);
    out += '}';
  }
  out += ']';
}

// The keys from "samples" on, for these samples, the first and the last timed among them, the
// days they fall on and the time between the two.
struct sample_figures {
  std::uint64_t samples;
  std::uint64_t timed;
  // The pointers are borrowed: the marks and channels must outlive the call that takes this
  // struct.
  const timed_mark* first;
  const timed_mark* last;
  std::int64_t days;
  time_units elapsed;
  const channel_stats (*channels)[3];
};

void append_anomalies(std::string& out, const overview& o) {
  out += R"({"step_backs":)";
  append_unsigned(out, o.step_backs);
  out += R"(,"gaps":)";
  append_unsigned(out, o.gaps);
  out += R"(,"events":[)";
  // The list can be shorter than the two counts above: with most_events at 100 and 250 gaps,
  // "gaps" says 250 and the list stops at 100 entries.
  for (std::size_t i = 0; i < o.events.size(); ++i) {
    const clock_fault& e = o.events[i];
    if (i) out += ',';
    out += e.kind == clock_anomaly::gap ? R"({"kind":"gap")" : R"({"kind":"step_back")";
    out += R"(,"sample":)";
    append_unsigned(out, e.sample);
    out += R"(,"time":)";
    append_time(out, e.time);
    out += R"(,"step_seconds":)";
    append_seconds(out, e.step);
    out += '}';
  }
  out += "]}";
}

}  // namespace

namespace {

// The keys from "first_time" on; "samples" and "timed_samples" come before. The days are
// counted from the recording's first timed sample.
void append_times_and_values(std::string& out, const sample_figures& f, const overview& o) {
  // A range uses this day too, so one that starts on the recording's third day is dated from there
  // and not as a first day. With no timed sample the value goes unused.
  const time_units day_one = time_of_day(o.first_time.reading);
  append_key(out, "first_time");
  if (f.timed) {
    append_time(out, dated_mark(*f.first, day_one));
  } else {
    out += "null";
  }
  out += ',';
  append_key(out, "last_time");
  if (f.timed) {
    append_time(out, dated_mark(*f.last, day_one));
  } else {
    out += "null";
  }
  out += ',';
  append_key(out, "days");
  out += std::to_string(f.days);
  out += ',';
  append_key(out, "elapsed_seconds");
  if (f.timed) {
    append_seconds(out, f.elapsed);
  } else {
    out += "null";
  }
  out += ',';
  append_key(out, "channels");
  append_channels(out, *f.channels, f.samples);
  out += ',';
  append_key(out, "anomalies");
  append_anomalies(out, o);
  out += '}';
}

void append_counts(std::string& out, std::uint64_t samples, std::uint64_t timed) {
  append_key(out, "samples");
  append_unsigned(out, samples);
  out += ',';
  append_key(out, "timed_samples");
  append_unsigned(out, timed);
  out += ',';
}

}  // namespace

void append_overview_json(std::string& out, std::string_view path, const overview& o) {
  out += '{';
  append_key(out, "path");
  append_json_string(out, path);
  out += ',';
  append_key(out, "bytes");
  append_unsigned(out, o.bytes);
  out += ',';
  append_key(out, "records");
  append_records(out, o);
  out += ',';
  append_counts(out, o.samples, o.timed);
  append_key(out, "cut_record");
  if (o.cut) {
    out += R"({"tag":)";
    // The tag is a single byte taken from the file, so it is passed as a string of length 1 and
    // escaped like any text.
    append_json_string(out, std::string_view(reinterpret_cast<const char*>(&o.cut_tag), 1));
    out += R"(,"offset":)";
    append_unsigned(out, o.cut_offset);
    out += '}';
  } else {
    out += "null";
  }
  out += ',';
  append_times_and_values(
      out, {o.samples, o.timed, &o.first_time, &o.last_time, days(o), elapsed(o), &o.channels}, o);
}

// `from` and `to` are written as given, even past the recording's end; "samples" tells how many
// the range really held.
void append_range_json(std::string& out, std::string_view path, const overview& o,
                       std::uint64_t from, std::uint64_t to) {
  const column_envelope& env = o.envelope;
  out += '{';
  append_key(out, "path");
  append_json_string(out, path);
  out += ',';
  append_key(out, "from_sample");
  append_unsigned(out, from);
  out += ',';
  append_key(out, "to_sample");
  append_unsigned(out, to);
  out += ',';
  append_counts(out, env.in_range, env.timed_in_range);
  // Static, so that the pointer to it stays good; it stands in when the envelope has no columns.
  // Otherwise the channel figures come from the first column alone, so the envelope must have been
  // gathered into one column for them to cover the whole range.
  static const channel_stats none[3];
  append_times_and_values(out,
                          {env.in_range, env.timed_in_range, &env.first_time, &env.last_time,
                           range_days(o), env.last_time.elapsed - env.first_time.elapsed,
                           env.columns.empty() ? &none : &env.columns.front().channels},
                          o);
}

}  // namespace sampledump
