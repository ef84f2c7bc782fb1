// The functions the page's worker calls: one recording and one stretch at a time, numbers as
// doubles (exact up to 2^53 samples or bytes), results left in buffers that JavaScript reads.
#include <emscripten/emscripten.h>

#include <string>

#include "view_core.h"

using namespace sampledump::view;

namespace {

recording_view recording;
stretch decoded[2];
columns result;
std::vector<time_anchor> anchors;
std::string anchor_text;  // "sample day time" lines
std::string text;

std::uint64_t whole(double value) { return value <= 0 ? 0 : static_cast<std::uint64_t>(value); }

void keep_anchors(std::vector<time_anchor> found) {
  anchors = std::move(found);
  anchor_text.clear();
  for (const time_anchor& a : anchors) {
    anchor_text += std::to_string(a.sample) + ' ' + std::to_string(a.day) + ' ' + time_text(a);
    anchor_text += '\n';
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

EMSCRIPTEN_KEEPALIVE double view_finest_block() {
  return static_cast<double>(finest_block(recording));
}

EMSCRIPTEN_KEEPALIVE const char* view_summary(const char* path) {
  text = summary_json(recording, path);
  return text.c_str();
}

// Columns over samples [from, to] from the envelope; 0 when it is too coarse for them.
EMSCRIPTEN_KEEPALIVE int view_columns(double from, double to, int width) {
  const bool fits = envelope_columns(recording, whole(from), whole(to), width, result);
  if (fits) keep_anchors(anchors_in(recording, whole(from), whole(to), 12));
  return fits;
}

EMSCRIPTEN_KEEPALIVE int view_column_count() { return static_cast<int>(result.first.size()); }
EMSCRIPTEN_KEEPALIVE const double* view_column_first() { return result.first.data(); }
EMSCRIPTEN_KEEPALIVE const double* view_column_last() { return result.last.data(); }
EMSCRIPTEN_KEEPALIVE const std::int16_t* view_column_min(int c) { return result.min[c].data(); }
EMSCRIPTEN_KEEPALIVE const std::int16_t* view_column_max(int c) { return result.max[c].data(); }
EMSCRIPTEN_KEEPALIVE const float* view_column_mean(int c) { return result.mean[c].data(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* view_column_timed() { return result.timed.data(); }
EMSCRIPTEN_KEEPALIVE int view_timed_columns() { return static_cast<int>(result.timed.size()); }
// The anchors of the last columns: "sample day HH:MM:SS.ffff" lines.
EMSCRIPTEN_KEEPALIVE const char* view_anchors() { return anchor_text.c_str(); }

// Two stretches: one for the view, one for single samples, so reading a value under the
// cursor does not throw away the stretch on screen.
// Starts decoding samples [from, to] again; returns the byte offset to read from.
EMSCRIPTEN_KEEPALIVE double stretch_start(int slot, double from, double to) {
  return static_cast<double>(start_stretch(recording, decoded[slot], whole(from), whole(to)));
}

EMSCRIPTEN_KEEPALIVE unsigned char* stretch_room(int slot, std::size_t size) {
  return piece_room(decoded[slot].run, size);
}

EMSCRIPTEN_KEEPALIVE int stretch_feed(int slot, std::size_t size) {
  return feed_stretch(decoded[slot], size);
}

EMSCRIPTEN_KEEPALIVE void stretch_end(int slot) { end_stretch(decoded[slot]); }

EMSCRIPTEN_KEEPALIVE double stretch_first(int slot) {
  return static_cast<double>(decoded[slot].from);
}

EMSCRIPTEN_KEEPALIVE double stretch_count(int slot) {
  return static_cast<double>(decoded[slot].rows.size());
}

EMSCRIPTEN_KEEPALIVE void stretch_view(int slot, double from, double to, int width) {
  stretch_columns(decoded[slot], whole(from), whole(to), width, result);
  keep_anchors(stretch_anchors(decoded[slot], whole(from), whole(to), 12));
}

// The line the tool prints for sample `sample`, which the stretch holds; empty if it does not.
EMSCRIPTEN_KEEPALIVE const char* stretch_line(int slot, double sample) {
  const stretch& s = decoded[slot];
  const std::uint64_t n = whole(sample);
  text.clear();
  if (n >= s.from && n - s.from < s.rows.size())
    text = line_text(s.rows[static_cast<std::size_t>(n - s.from)]);
  return text.c_str();
}

}  // extern "C"
