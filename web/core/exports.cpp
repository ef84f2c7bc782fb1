// The functions the page's worker calls: one recording index and two stretches
// (src/index/), sample numbers from 1 and byte counts as doubles (exact up to 2^53), results
// left in buffers that JavaScript reads. Nothing here computes: it lays the core's results out
// as the arrays and text the page takes.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "exports.h"
#include "index/locate.h"
#include "index/recording_index.h"
#include "index/selection.h"
#include "index/stretch.h"
#include "index/view_axis.h"
#include "overview/overview_json.h"
#include "sinks/sample_line.h"
#include "sinks/sample_row.h"
#include "text/failure_text.h"
#include "time/time_axis.h"

using namespace sampledump;
using namespace sampledump::page;

namespace sampledump::page {
recording_index recording;
std::string text;
}  // namespace sampledump::page

namespace {

// A stretch on screen holds this many samples more either side than it was asked for, so that
// at the deepest zoom the timed sample nearest the view is in it, for the time axis.
constexpr std::uint64_t nearby_samples = 2048;
// Whether the last view's columns came from the stretch on screen.
bool view_from_stretch = false;

// Slot 0 holds the stretch on screen, slot 1 the one a single sample was read from, so that
// reading a value under the cursor does not throw away the stretch on screen, and slot 2 the
// ends of a selection being measured.
stretch stretches[3];
constexpr int selection_slot = 2;
selection measured;
column_view view;
std::vector<unsigned char> stretch_bytes;
index_locate locating;
std::vector<unsigned char> locate_bytes;
sample_row row;

// The last view's columns, an array per field.
struct column_arrays {
  std::vector<double> first;
  std::vector<double> last;
  std::vector<std::int16_t> min[3];
  std::vector<std::int16_t> max[3];
  std::vector<float> mean[3];
  std::vector<std::uint8_t> timed;
} arrays;

void lay_out_columns() {
  arrays.first.clear();
  arrays.last.clear();
  arrays.timed.clear();
  for (int c = 0; c < 3; ++c) {
    arrays.min[c].clear();
    arrays.max[c].clear();
    arrays.mean[c].clear();
  }
  for (const sample_column& column : view.columns) {
    arrays.first.push_back(static_cast<double>(column.first));
    arrays.last.push_back(static_cast<double>(column.first + column.count - 1));
    for (int c = 0; c < 3; ++c) {
      arrays.min[c].push_back(static_cast<std::int16_t>(column.channels[c].min));
      arrays.max[c].push_back(static_cast<std::int16_t>(column.channels[c].max));
      arrays.mean[c].push_back(static_cast<float>(mean(column.channels[c], column.count)));
    }
    arrays.timed.push_back(timed_sample_column(column));
  }
}

// The time axis as JSON:
// {"name":"...","ticks":[[x,"label"],...],"faults":[[x,gap,"label",labelled,left,row],...],
// "density":[[column,tint,gap],...]} with gap, labelled (whether its label stands,
// time/time_axis.h) and left (on the left of its line) true or false; faults shaded have no
// marks, marked ones no density.
void lay_out_axis(const time_axis& axis, const std::vector<fault_shade>& shades) {
  text = R"({"name":)";
  append_json_string(text, axis.name);
  text += R"(,"ticks":[)";
  for (std::size_t k = 0; k < axis.ticks.size(); ++k) {
    text += (k ? ",[" : "[") + std::to_string(axis.ticks[k].x) + ',';
    append_json_string(text, axis.ticks[k].label);
    text += ']';
  }
  text += R"(],"faults":[)";
  for (std::size_t k = 0; k < axis.faults.size(); ++k) {
    const axis_fault& f = axis.faults[k];
    text += (k ? ",[" : "[") + std::to_string(f.x) + (f.gap ? ",true," : ",false,");
    append_json_string(text, f.label);
    text += f.labelled ? ",true," : ",false,";
    text += (f.label_left ? "true," : "false,") + std::to_string(f.row) + ']';
  }
  text += R"(],"density":[)";
  for (std::size_t k = 0; k < shades.size(); ++k) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s[%zu,%.3f,%s]", k ? "," : "", shades[k].column,
                  shades[k].tint, shades[k].gap ? "true" : "false");
    text += entry;
  }
  text += "]}";
}

int keep_view(bool fits) {
  if (fits) lay_out_columns();
  return fits;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void view_start() { start_recording(recording); }

// Starts with smaller limits, so a test sees the pyramid fold and the checkpoints thin out.
EMSCRIPTEN_KEEPALIVE void view_start_limited(int finest_blocks, int checkpoints) {
  start_recording(recording,
                  {static_cast<std::size_t>(finest_blocks), static_cast<std::size_t>(checkpoints)});
}

// Starts the index of a range of a recording of `samples` samples, from the record start
// `offset` with `before` samples before it and the offsets `o0`, `o1`, `o2` in force there
// (recording_index.h's part): bytes are fed from `offset` on, with no header.
EMSCRIPTEN_KEEPALIVE void view_start_part(double offset, double before, double samples, int o0,
                                          int o1, int o2) {
  checkpoint at;
  at.offset = number(offset);
  at.samples = number(before);
  at.state.offset[0] = static_cast<std::int8_t>(o0);
  at.state.offset[1] = static_cast<std::int8_t>(o1);
  at.state.offset[2] = static_cast<std::int8_t>(o2);
  start_recording_part(recording, at, number(samples));
}

EMSCRIPTEN_KEEPALIVE unsigned char* view_room(std::size_t size) {
  return piece_room(recording.run, size);
}

EMSCRIPTEN_KEEPALIVE int view_feed(std::size_t size) { return feed_recording(recording, size); }

EMSCRIPTEN_KEEPALIVE void view_pause() { pause_recording(recording); }

EMSCRIPTEN_KEEPALIVE int view_header() { return recording.header; }

EMSCRIPTEN_KEEPALIVE double view_samples() { return static_cast<double>(sample_count(recording)); }

EMSCRIPTEN_KEEPALIVE double view_bytes() { return static_cast<double>(recording.paused.bytes); }

// The text of the failure named `key` in the family's one table (text/failure_text.h), as the
// programs write it after the file's name; empty for a key it does not hold.
EMSCRIPTEN_KEEPALIVE const char* view_failure_text(const char* key) {
  text.clear();
  for (const failure_entry& f : failure_texts)
    if (f.key == key) text = f.text;
  return text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* view_summary(const char* path) {
  text = summary_json(recording, path);
  return text.c_str();
}

// Columns over samples [from, to] from the pyramid; 0 when it is too coarse for them.
EMSCRIPTEN_KEEPALIVE int view_columns(double from, double to, int width) {
  view_from_stretch = false;
  return keep_view(index_columns(recording, number(from), number(to), width, view));
}

EMSCRIPTEN_KEEPALIVE int view_column_count() { return static_cast<int>(arrays.first.size()); }
EMSCRIPTEN_KEEPALIVE const double* view_column_first() { return arrays.first.data(); }
EMSCRIPTEN_KEEPALIVE const double* view_column_last() { return arrays.last.data(); }
EMSCRIPTEN_KEEPALIVE const std::int16_t* view_column_min(int c) { return arrays.min[c].data(); }
EMSCRIPTEN_KEEPALIVE const std::int16_t* view_column_max(int c) { return arrays.max[c].data(); }
EMSCRIPTEN_KEEPALIVE const float* view_column_mean(int c) { return arrays.mean[c].data(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* view_column_timed() { return arrays.timed.data(); }

// The time axis under the last columns, over samples [from, to] on `width` pixels, its labels
// `char_pixels` a character and `label_gap` apart (time/time_axis.h), as lay_out_axis writes it.
// Its name counts every fault of the clock in the columns, as sampledump-info counts them.
EMSCRIPTEN_KEEPALIVE const char* view_axis(double from, double to, double width, double char_pixels,
                                           double label_gap) {
  const timed_mark nearest =
      view_from_stretch ? nearest_timed(stretches[0], number(from), number(to)) : timed_mark{};
  const time_axis axis = view_time_axis(view, recording.paused.events, number(from), number(to),
                                        {width, char_pixels, label_gap}, &nearest);
  const faults_in_view counted = count_faults(view.columns);
  const bool shaded = faults_shaded(counted.gaps + counted.step_backs);
  lay_out_axis(axis, shaded ? shade_faults(view.columns) : std::vector<fault_shade>{});
  return text.c_str();
}

// Starts resolving the addresses `start` and `end` (empty: none) on the recording
// (index/locate.h); 1 when that is done, else the bytes view_locate_offset and view_locate_least
// say are wanted.
EMSCRIPTEN_KEEPALIVE int view_locate_start(const char* start, const char* end) {
  return start_locate(recording, locating, start, end);
}

EMSCRIPTEN_KEEPALIVE double view_locate_offset() {
  return static_cast<double>(locate_offset(recording, locating));
}

EMSCRIPTEN_KEEPALIVE double view_locate_least() {
  return static_cast<double>(locate_least(recording, locating));
}

EMSCRIPTEN_KEEPALIVE unsigned char* view_locate_room(std::size_t size) {
  locate_bytes.resize(size);
  return locate_bytes.data();
}

// Decodes the `size` bytes in the room, from view_locate_offset on; 1 once the range is known.
EMSCRIPTEN_KEEPALIVE int view_locate_decode(std::size_t size) {
  return locate_feed(recording, locating, locate_bytes.data(), size);
}

// The range as JSON: {"from":N,"to":M,"note":"..." | null}, or {"error":"..."} with the
// resolver's message.
EMSCRIPTEN_KEEPALIVE const char* view_locate_result() {
  const range_result& r = locating.result;
  if (locating.malformed || r.status != resolve_status::ok) {
    text = R"({"error":)";
    append_json_string(text, r.message);
    text += '}';
    return text.c_str();
  }
  text =
      R"({"from":)" + std::to_string(r.from) + R"(,"to":)" + std::to_string(r.to) + R"(,"note":)";
  if (r.note.empty())
    text += "null";
  else
    append_json_string(text, r.note);
  text += '}';
  return text.c_str();
}

// Readies a stretch for samples [from, to], the one on screen with nearby_samples more either
// side; returns the byte offset to read from.
EMSCRIPTEN_KEEPALIVE double stretch_start(int slot, double from, double to) {
  std::uint64_t first = number(from);
  std::uint64_t last = number(to);
  if (slot == 0) {
    first = first > nearby_samples ? first - nearby_samples : 1;
    last = std::min(last + nearby_samples, std::max(last, sample_count(recording)));
  }
  return static_cast<double>(start_stretch(recording, stretches[slot], first, last));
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
  view_from_stretch = slot == 0;
  return keep_view(stretch_columns(stretches[slot], number(from), number(to), width, view));
}

// The line the tool prints for sample `sample`; empty when the stretch does not hold it.
EMSCRIPTEN_KEEPALIVE const char* stretch_sample_line(int slot, double sample) {
  text.clear();
  if (stretch_row(stretches[slot], number(sample), row)) {
    char line[line_room];
    text.assign(line, print_row_line(line, row));
  }
  return text.c_str();
}

// The time of sample `sample` with its day, "D/HH:MM:SS.ffff" as every program writes it
// (time/marks.h); empty when it is untimed or the stretch does not hold it.
EMSCRIPTEN_KEEPALIVE const char* stretch_sample_time(int slot, double sample) {
  text = dated_text(stretch_time(stretches[slot], number(sample)));
  return text.c_str();
}

// The line the readout shows for sample `sample`: the tool's line, its time with its day as
// stretch_sample_time writes it; empty when the stretch does not hold it.
EMSCRIPTEN_KEEPALIVE const char* stretch_sample_readout(int slot, double sample) {
  text.clear();
  if (!stretch_row(stretches[slot], number(sample), row)) return text.c_str();
  char line[line_room];
  const std::string_view printed(line, static_cast<std::size_t>(print_row_line(line, row) - line));
  if (row.timed) {
    text = dated_text(stretch_time(stretches[slot], number(sample)));
    text += printed.substr(printed.find('\t'));
  } else {
    text = printed;
  }
  return text.c_str();
}

// Sample `sample` as numbers, the fields of the line the tool prints, or 0 when the stretch
// does not hold it: 12 bytes, timed (0 or 1), hour, minute, second as bytes at 0 to 3, the
// sub-second digits' value as an unsigned 16-bit number at 4, the three values as signed 16-bit
// numbers at 6, 8 and 10, all little-endian.
EMSCRIPTEN_KEEPALIVE const sample_row* stretch_sample_row(int slot, double sample) {
  return stretch_row(stretches[slot], number(sample), row) ? &row : nullptr;
}

// Starts measuring samples [from, to] (index/selection.h); returns the ends to decode again,
// each into the selection's slot by stretch_start over view_selection_edge_from..._to and
// handed over by view_selection_take.
EMSCRIPTEN_KEEPALIVE int view_selection_start(double from, double to) {
  return start_selection(recording, measured, number(from), number(to));
}

EMSCRIPTEN_KEEPALIVE double view_selection_edge_from(int k) {
  return static_cast<double>(measured.edge_from[k]);
}

EMSCRIPTEN_KEEPALIVE double view_selection_edge_to(int k) {
  return static_cast<double>(measured.edge_to[k]);
}

EMSCRIPTEN_KEEPALIVE int view_selection_take(int k) {
  return take_edge(recording, measured, k, stretches[selection_slot]);
}

// After the ends: the sample to decode on its own into the selection's slot, then handed over
// by view_selection_take_last; 0 for none.
EMSCRIPTEN_KEEPALIVE double view_selection_finish() {
  return static_cast<double>(finish_edges(recording, measured));
}

EMSCRIPTEN_KEEPALIVE void view_selection_take_last() {
  take_last_timed(measured, stretches[selection_slot]);
}

// The figures as sampledump-info --from --to --json gives them, but for the clock's anomalies,
// which are not gathered: the page leaves them out.
EMSCRIPTEN_KEEPALIVE const char* view_selection_json(const char* path) {
  overview figures;
  selection_overview(recording, measured, figures);
  text.clear();
  append_range_json(text, path, figures, measured.from, measured.to);
  return text.c_str();
}

}  // extern "C"
