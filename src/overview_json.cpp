#include "overview_json.h"

#include <cmath>

#include <cstddef>
#include <cstdint>

#include "record/format.h"

namespace sampledump {

namespace {

// The length of the valid UTF-8 character at the start of `s`, or 0 when its first byte does
// not begin one: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, which rules out the bad forms
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

void append_hex_escape(std::string& out, unsigned char c) {
  constexpr char digits[] = "0123456789abcdef";
  out += "\\u00";
  out += digits[c >> 4];
  out += digits[c & 15];
}

void append_unsigned(std::string& out, std::uint64_t v) { out += std::to_string(v); }

void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// A time of day as its line prints it, as a JSON string.
void append_reading(std::string& out, const clock_reading& r) {
  char text[longest_reading + 1];
  out += '"';
  out.append(text, format_reading(r, text));
  out += '"';
}

void append_records(std::string& out, const overview& o) {
  out += '{';
  for (const record_layout& layout : record_layouts) {
    out += '"';
    out += static_cast<char>(layout.tag);
    out += "\":";
    append_unsigned(out, record_count(o, layout.kind));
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
  for (std::size_t i = 0; i < o.events.size(); ++i) {
    const clock_event& e = o.events[i];
    if (i) out += ',';
    out += e.kind == clock_anomaly::gap ? R"({"kind":"gap")" : R"({"kind":"step_back")";
    out += R"(,"sample":)";
    append_unsigned(out, e.sample);
    out += R"(,"time":)";
    append_reading(out, e.reading);
    out += R"(,"step_seconds":)";
    append_seconds(out, e.step);
    out += '}';
  }
  out += "]}";
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes) {
  out += '"';
  while (!bytes.empty()) {
    const auto c = static_cast<unsigned char>(bytes.front());
    const std::size_t length = utf8_length(bytes);
    if (length > 1) {
      out.append(bytes.data(), length);
    } else if (length == 0 || c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: append_hex_escape(out, c); break;
      }
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
    bytes.remove_prefix(length ? length : 1);
  }
  out += '"';
}

void append_display_name(std::string& out, std::string_view path) {
  const std::size_t start = out.size();
  append_json_string(out, path);
  if (out.size() - start != path.size() + 2) return;  // something in it was escaped
  out.resize(start);
  out += path;
}

void append_seconds(std::string& out, time_units t) {
  if (t < 0) out += '-';
  const std::uint64_t units =
      t < 0 ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
  append_unsigned(out, units / units_per_second);
  std::uint64_t fraction = units % units_per_second;
  if (fraction == 0) return;
  char digits[] = ".0000";
  for (int i = 4; i > 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
  std::size_t length = 5;
  while (digits[length - 1] == '0') --length;
  out.append(digits, length);
}

// Appends whole.fraction, the fraction in millionths, without trailing zeros.
static void append_millionths(std::string& out, std::uint64_t whole, std::uint64_t fraction) {
  append_unsigned(out, whole);
  if (fraction == 0) return;
  char digits[] = ".000000";
  for (int i = 6; i > 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
  std::size_t length = 7;
  while (digits[length - 1] == '0') --length;
  out.append(digits, length);
}

// Whole numbers past 64 bits, for the sums of squares times the count. GCC and Clang have them;
// __extension__ tells -Wpedantic so.
__extension__ typedef unsigned __int128 wide_unsigned;

// The square root of numerator / denominator (not 0), in millionths rounded half up. With x
// that quotient times 10^12, the root in millionths is sqrt(x), and it rounds to the largest m
// with (2m - 1)^2 <= 4x, so m = (t + 1) / 2 where t = floor(sqrt(floor(4x))): all in whole
// numbers, from a long division and an integer square root.
static std::uint64_t root_millionths(wide_unsigned numerator, wide_unsigned denominator) {
  std::uint64_t four_x = static_cast<std::uint64_t>(numerator / denominator);
  wide_unsigned rest = numerator % denominator;
  for (int factor : {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 4}) {
    rest *= static_cast<unsigned>(factor);
    four_x =
        four_x * static_cast<unsigned>(factor) + static_cast<std::uint64_t>(rest / denominator);
    rest %= denominator;
  }
  auto t = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(four_x)));
  while (t * t > four_x) --t;
  while ((t + 1) * (t + 1) <= four_x) ++t;
  return (t + 1) / 2;
}

static void append_root(std::string& out, wide_unsigned numerator, wide_unsigned denominator) {
  if (denominator == 0) {
    out += '0';
    return;
  }
  const std::uint64_t m = root_millionths(numerator, denominator);
  append_millionths(out, m / 1000000, m % 1000000);
}

void append_stddev(std::string& out, const channel_stats& c, std::uint64_t count) {
  // count * squares - sum^2, which is count^2 times the variance and never negative.
  const wide_unsigned sum = static_cast<wide_unsigned>(c.sum < 0 ? -c.sum : c.sum);
  append_root(out, wide_unsigned{count} * c.squares - sum * sum, wide_unsigned{count} * count);
}

void append_rms(std::string& out, const channel_stats& c, std::uint64_t count) {
  append_root(out, c.squares, count);
}

void append_mean(std::string& out, std::int64_t sum, std::uint64_t count) {
  if (count == 0) {
    out += '0';
    return;
  }
  // Long division of |sum| by count to six decimals, rounded half away from zero.
  constexpr std::uint64_t scale = 1000000;
  const std::uint64_t magnitude =
      sum < 0 ? 0 - static_cast<std::uint64_t>(sum) : static_cast<std::uint64_t>(sum);
  std::uint64_t whole = magnitude / count;
  std::uint64_t rest = magnitude % count;
  std::uint64_t fraction = 0;
  for (std::uint64_t digit = 1; digit < scale; digit *= 10) {
    rest *= 10;
    fraction = fraction * 10 + rest / count;
    rest %= count;
  }
  if (rest >= count - rest) ++fraction;
  if (fraction == scale) {
    ++whole;
    fraction = 0;
  }
  if (sum < 0 && (whole || fraction)) out += '-';
  append_millionths(out, whole, fraction);
}

namespace {

// The keys from "first_time" on; "samples" and "timed_samples" come before.
void append_times_and_values(std::string& out, const sample_figures& f, const overview& o) {
  append_key(out, "first_time");
  if (f.timed) {
    append_reading(out, f.first->reading);
  } else {
    out += "null";
  }
  out += ',';
  append_key(out, "last_time");
  if (f.timed) {
    append_reading(out, f.last->reading);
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
  static const channel_stats none[3];
  append_times_and_values(out,
                          {env.in_range, env.timed_in_range, &env.first_time, &env.last_time,
                           range_days(o), env.last_time.elapsed - env.first_time.elapsed,
                           env.columns.empty() ? &none : &env.columns.front().channels},
                          o);
}

}  // namespace sampledump
