// The functions the page's worker calls: one recording and two stretches, sample numbers from
// 1 and byte counts as doubles (exact up to 2^53), results left in buffers that JavaScript
// reads.
#include <emscripten/emscripten.h>

#include <string>

#include "view_core.h"

using namespace sampledump;
using namespace sampledump::view;

namespace {

recording_view recording;
// Slot 0 holds the stretch on screen, slot 1 the one a single sample was read from, so that
// reading a value under the cursor does not throw away the stretch on screen.
stretch stretches[2];
columns result;
std::string anchor_text;  // "sample day HH:MM:SS.ffff" lines
std::string text;
std::vector<unsigned char> stretch_bytes;
std::uint64_t found_from = 0;

std::uint64_t number(double value) { return value <= 0 ? 0 : static_cast<std::uint64_t>(value); }

void keep_anchors() {
  anchor_text.clear();
  for (const time_anchor& a : result.anchors) {
    char time[longest_reading + 1];
    format_reading(a.reading, time);
    anchor_text += std::to_string(a.sample) + ' ' + std::to_string(a.day) + ' ' + time + '\n';
  }
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void view_start() { start_recording(recording); }

// Starts with smaller limits, so a test sees the envelope fold and the checkpoints thin out.
EMSCRIPTEN_KEEPALIVE void view_start_limited(int finest_blocks, int checkpoints) {
  start_recording(recording,
                  {static_cast<std::size_t>(finest_blocks), static_cast<std::size_t>(checkpoints)});
}

EMSCRIPTEN_KEEPALIVE unsigned char* view_room(std::size_t size) {
  return piece_room(recording.run, size);
}

EMSCRIPTEN_KEEPALIVE int view_feed(std::size_t size) { return feed_recording(recording, size); }

EMSCRIPTEN_KEEPALIVE void view_pause() { pause_recording(recording); }

EMSCRIPTEN_KEEPALIVE int view_header() { return recording.header; }

EMSCRIPTEN_KEEPALIVE double view_samples() { return static_cast<double>(sample_count(recording)); }

EMSCRIPTEN_KEEPALIVE double view_bytes() { return static_cast<double>(recording.paused.bytes); }

EMSCRIPTEN_KEEPALIVE const char* view_summary(const char* path) {
  text = summary_json(recording, path);
  return text.c_str();
}

// Columns over samples [from, to] from the envelope; 0 when it is too coarse for them.
EMSCRIPTEN_KEEPALIVE int view_columns(double from, double to, int width) {
  const bool fits = envelope_columns(recording, number(from), number(to), width, result);
  if (fits) keep_anchors();
  return fits;
}

EMSCRIPTEN_KEEPALIVE int view_column_count() { return static_cast<int>(result.first.size()); }
EMSCRIPTEN_KEEPALIVE const double* view_column_first() { return result.first.data(); }
EMSCRIPTEN_KEEPALIVE const double* view_column_last() { return result.last.data(); }
EMSCRIPTEN_KEEPALIVE const std::int16_t* view_column_min(int c) { return result.min[c].data(); }
EMSCRIPTEN_KEEPALIVE const std::int16_t* view_column_max(int c) { return result.max[c].data(); }
EMSCRIPTEN_KEEPALIVE const float* view_column_mean(int c) { return result.mean[c].data(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* view_column_timed() { return result.timed.data(); }

// The anchors of the last columns: "sample day HH:MM:SS.ffff" lines.
EMSCRIPTEN_KEEPALIVE const char* view_anchors() { return anchor_text.c_str(); }

// Where to look for the first timed sample at or after `target` ten-thousandths of a second
// since 00:00 of day 1: returns the last sample to look at, 0 for none, and leaves the first
// for view_found_from.
EMSCRIPTEN_KEEPALIVE double view_find_time(double target) {
  std::uint64_t from = 0, to = 0;
  if (!find_time(recording, static_cast<time_units>(target), from, to)) return 0;
  found_from = from;
  return static_cast<double>(to);
}

EMSCRIPTEN_KEEPALIVE double view_found_from() { return static_cast<double>(found_from); }

// The first timed sample at or after `target` in a stretch; 0 for none.
EMSCRIPTEN_KEEPALIVE double stretch_time(int slot, double target) {
  return static_cast<double>(stretch_find_time(stretches[slot], static_cast<time_units>(target)));
}

// Readies a stretch for samples [from, to]; returns the byte offset to read from.
EMSCRIPTEN_KEEPALIVE double stretch_start(int slot, double from, double to) {
  return static_cast<double>(start_stretch(recording, stretches[slot], number(from), number(to)));
}

// Room for the stretch's bytes, from its offset on.
EMSCRIPTEN_KEEPALIVE unsigned char* stretch_room(std::size_t size) {
  stretch_bytes.resize(size);
  return stretch_bytes.data();
}

// Decodes the stretch from the `size` bytes in its room; 1 when they held all it wants.
EMSCRIPTEN_KEEPALIVE int stretch_decode(int slot, std::size_t size, int at_end) {
  return decode_stretch(stretches[slot], stretch_bytes.data(), size, at_end != 0);
}

EMSCRIPTEN_KEEPALIVE double stretch_from(int slot) {
  return static_cast<double>(stretches[slot].from);
}

EMSCRIPTEN_KEEPALIVE double stretch_to(int slot) { return static_cast<double>(stretches[slot].to); }

// Columns over [from, to] from a stretch; 0 when its columns are too wide for them.
EMSCRIPTEN_KEEPALIVE int stretch_view(int slot, double from, double to, int width) {
  const bool fits = stretch_columns(stretches[slot], number(from), number(to), width, result);
  if (fits) keep_anchors();
  return fits;
}

// The line the tool prints for sample `sample`; empty when the stretch does not hold it.
EMSCRIPTEN_KEEPALIVE const char* stretch_sample_line(int slot, double sample) {
  text = stretch_line(stretches[slot], number(sample));
  return text.c_str();
}

}  // extern "C"
