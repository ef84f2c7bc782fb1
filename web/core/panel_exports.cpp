// The page's exports for its two panels that read a range of the file again from the index's
// checkpoint before it, a step at a time so that the worker answers views in between: the CSV
// export (export/export_text.h, export_rows.h), as sampledump-export --from --to writes it, and
// the spectrum (spectrum/spectrum.h, spectrogram.h), as sampledump-spectrum estimates it. The
// file is read through Module.readSync (file_exports.cpp); the spectrum's transform is the
// page's own, Module.transform(n, in, out), which writes the first n / 2 + 1 bins of the
// transform of the n floats at `in` as pairs of floats at `out`.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/export_rows.h"
#include "export/export_text.h"
#include "exports.h"
#include "index/recording_index.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "sinks/row_sink.h"
#include "spectrum/spectrogram.h"
#include "spectrum/spectrum.h"
#include "spectrum/welch.h"
#include "spectrum/window.h"

using namespace sampledump;
using namespace sampledump::page;

EM_JS(int, panel_read_js, (double offset, unsigned char* into, std::size_t capacity),
      { return Module.readSync(offset, into, capacity); });
EM_JS(void, transform_js, (int n, const float* values, float* bins),
      { Module.transform(n, values, bins); });

namespace {

// Rows taken from the record loop at a time.
constexpr std::size_t rows_at_once = 4096;

// The rows of samples [from, to] read from the checkpoint before `from`: the rows before the
// range go past, those in it are handed on.
struct range_reader {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t offset = 0;   // the next byte the stream reads
  std::uint64_t decoded = 0;  // samples decoded, from the recording's start
  decoder_state state;
  std::unique_ptr<byte_stream> in = std::make_unique<byte_stream>();
  std::vector<sample_row> rows = std::vector<sample_row>(rows_at_once);
};

std::ptrdiff_t read_range(void* context, unsigned char* into, std::size_t capacity) {
  range_reader& r = *static_cast<range_reader*>(context);
  const int got = panel_read_js(static_cast<double>(r.offset), into, capacity);
  if (got > 0) r.offset += static_cast<std::uint64_t>(got);
  return got;
}

// Readies `r` for samples [from, to]; returns the checkpoint it starts at.
const checkpoint& start_range(range_reader& r, std::uint64_t from, std::uint64_t to) {
  const checkpoint& start = checkpoint_before(recording, from);
  r.from = from;
  r.to = to;
  r.offset = start.offset;
  r.decoded = start.samples;
  r.state = start.state;
  open_stream(*r.in, {read_range, &r, nullptr}, start.offset);
  return start;
}

// What a step of reading found.
enum step_status : int { step_more = 0, step_done = 1, step_read_error = -1, step_short = -2 };

// Decodes up to `most` rows, no further than the range's end, into r.rows; `count` says how
// many came.
step_status read_rows(range_reader& r, std::size_t most, std::size_t& count) {
  const std::uint64_t left = r.to - r.decoded;
  row_sink sink{r.rows.data(), static_cast<std::size_t>(std::min<std::uint64_t>(most, left)), 0};
  const int status = fill_rows(*r.in, r.state, sink);
  count = sink.len;
  r.decoded += sink.len;
  if (status) return step_read_error;
  if (r.decoded == r.to) return step_done;
  return r.in->eof ? step_short : step_more;
}

// Where the rows of r.rows[0, count) start and end within the range.
struct rows_inside {
  std::size_t first = 0;
  std::size_t stop = 0;
};

rows_inside inside(const range_reader& r, std::size_t count) {
  const std::uint64_t before = r.decoded - count;  // samples before r.rows[0]
  const std::uint64_t skip = r.from - 1 > before ? r.from - 1 - before : 0;
  return {static_cast<std::size_t>(std::min<std::uint64_t>(skip, count)), count};
}

// The export: its rows, their text since JavaScript last took it, and its layout.
struct export_job {
  range_reader reader;
  export_clock clock;
  text_layout layout;
  std::vector<export_row> ready;
  std::string text;
} exporting;

// The spectrum's jobs: 0 the panel's, 1 the spectrogram strip's, 2 the script's.
struct spectrum_job {
  range_reader reader;
  spectrum_pass pass;
  spectrum_status status = spectrum_status::ok;
  bool strip = false;
  spectrogram grid;
  std::vector<double> peaks;
  std::vector<double> strip_power;
  std::string message;
};
spectrum_job spectra[3];

class page_transform final : public real_transform {
 public:
  explicit page_transform(std::size_t n) : n_(static_cast<int>(n)) {}
  void forward(const float* in, std::complex<float>* out) override {
    transform_js(n_, in, reinterpret_cast<float*>(out));
  }

 private:
  int n_;
};

// The page's transform takes segments of a power of two values, from 4 on.
std::unique_ptr<real_transform> make_page_transform(std::size_t n) {
  if (n < 4 || (n & (n - 1)) != 0) return nullptr;
  return std::make_unique<page_transform>(n);
}

void take_strip_segment(void* context, const double* power, std::uint64_t last,
                        const timed_mark& latest) {
  add_segment(static_cast<spectrum_job*>(context)->grid, power, last, latest);
}

}  // namespace

extern "C" {

// Starts the CSV export of samples [from, to] in the program's default columns; its header is
// the first text.
EMSCRIPTEN_KEEPALIVE void view_export_start(double from, double to) {
  export_job& e = exporting;
  const checkpoint& start = start_range(e.reader, number(from), number(to));
  e.layout = {};
  e.layout.columns = default_columns(false);
  start_export_clock(e.clock, start.samples + 1, start.clock, needs_elapsed(e.layout.columns));
  e.text.clear();
  e.ready.clear();
  append_header(e.layout, e.text);
}

// Decodes up to `most` more rows (at most 4096) and adds their lines to the text: 0 while rows
// are left, 1 once the range's last line is in, -1 when the file could not be read, -2 when it
// ends before the range does.
EMSCRIPTEN_KEEPALIVE int view_export_step(int most) {
  export_job& e = exporting;
  std::size_t count = 0;
  const step_status status = read_rows(
      e.reader, std::min<std::size_t>(static_cast<std::size_t>(most), rows_at_once), count);
  const rows_inside kept = inside(e.reader, count);
  pass_rows(e.clock, e.reader.rows.data(), kept.first);
  take_rows(e.clock, e.reader.rows.data() + kept.first, kept.stop - kept.first, e.ready);
  if (status == step_done) end_rows(e.clock, e.ready);
  append_rows(e.layout, e.ready.data(), e.ready.size(), e.clock.first_place, e.text);
  e.ready.clear();
  return status;
}

EMSCRIPTEN_KEEPALIVE const char* view_export_text() { return exporting.text.data(); }
EMSCRIPTEN_KEEPALIVE double view_export_text_size() {
  return static_cast<double>(exporting.text.size());
}
// The text has been taken.
EMSCRIPTEN_KEEPALIVE void view_export_taken() { exporting.text.clear(); }
EMSCRIPTEN_KEEPALIVE double view_export_decoded() {
  return static_cast<double>(exporting.reader.decoded);
}

// Starts job `slot`'s spectrum of samples [from, to]: channel 0 to 2 or -1 for all three,
// segments of `segment` samples overlapping by `overlap` of one, the window named `window`;
// with `strip_width` above 0 also a spectrogram of at most that many columns and `strip_rows`
// rows. 0 when it may go on; 1 when the options are refused, view_spectrum_message saying why.
EMSCRIPTEN_KEEPALIVE int view_spectrum_start(int slot, double from, double to, int channel,
                                             double segment, double overlap, const char* window,
                                             int strip_width, int strip_rows) {
  spectrum_job& j = spectra[slot];
  j.message.clear();
  j.peaks.clear();
  j.strip_power.clear();
  spectrum_request request;
  request.channel = channel;
  request.welch.segment = static_cast<std::size_t>(segment > 0 ? segment : 0);
  request.welch.overlap = overlap;
  const auto named = window_named(window);
  if (!named) {
    j.message = std::string("the window must be one of ") + window_names_text;
    return 1;
  }
  request.welch.window = *named;
  j.message = check_welch_options(request.welch);
  if (!j.message.empty()) return 1;
  request.make_transform = make_page_transform;
  request.rate_option = "a rate";
  j.strip = strip_width > 0;
  if (j.strip) {
    start_spectrogram(j.grid, static_cast<std::size_t>(strip_width), channel < 0 ? 3 : 1,
                      bin_scales(request.welch, 1), static_cast<std::size_t>(strip_rows));
    request.on_segment = take_strip_segment;
    request.context = &j;
  }
  const checkpoint& start = start_range(j.reader, number(from), number(to));
  if (!start_spectrum_pass(j.pass, request, start.clock, start.samples)) {
    j.message =
        "the page's transform takes a segment of a power of two samples, from 4 on; "
        "sampledump-spectrum takes any length";
    return 1;
  }
  return 0;
}

// Decodes up to `most` more rows (at most 4096) into job `slot`'s estimate: 0 while rows are
// left, 1 once the estimate is made (view_spectrum_status says how it went), -1 when the file
// could not be read, -2 when it ends before the range does.
EMSCRIPTEN_KEEPALIVE int view_spectrum_step(int slot, int most) {
  spectrum_job& j = spectra[slot];
  std::size_t count = 0;
  const step_status status = read_rows(
      j.reader, std::min<std::size_t>(static_cast<std::size_t>(most), rows_at_once), count);
  const rows_inside kept = inside(j.reader, count);
  for (std::size_t i = 0; i < count; ++i)
    take_spectrum_row(j.pass, j.reader.rows[i], i >= kept.first);
  if (status != step_done) return status;
  j.status = finish_spectrum_pass(j.pass);
  j.message = j.pass.out.message;
  return 1;
}

// 0 made; 1 the segment is longer than the range's longest stretch; 2 the clock gives no rate.
EMSCRIPTEN_KEEPALIVE int view_spectrum_status(int slot) {
  switch (spectra[slot].status) {
    case spectrum_status::ok: return 0;
    case spectrum_status::too_short: return 1;
    default: return 2;
  }
}

EMSCRIPTEN_KEEPALIVE const char* view_spectrum_message(int slot) {
  return spectra[slot].message.c_str();
}
EMSCRIPTEN_KEEPALIVE double view_spectrum_rate(int slot) { return spectra[slot].pass.out.rate; }
EMSCRIPTEN_KEEPALIVE double view_spectrum_segments(int slot) {
  return static_cast<double>(spectra[slot].pass.out.segments);
}
EMSCRIPTEN_KEEPALIVE double view_spectrum_stretches(int slot) {
  return static_cast<double>(spectra[slot].pass.out.stretches);
}
EMSCRIPTEN_KEEPALIVE int view_spectrum_channels(int slot) {
  return spectra[slot].pass.out.channels;
}
EMSCRIPTEN_KEEPALIVE int view_spectrum_bins(int slot) {
  return static_cast<int>(spectra[slot].pass.out.frequencies.size());
}
EMSCRIPTEN_KEEPALIVE const double* view_spectrum_frequencies(int slot) {
  return spectra[slot].pass.out.frequencies.data();
}
// One row of bins a channel.
EMSCRIPTEN_KEEPALIVE const double* view_spectrum_psd(int slot) {
  return spectra[slot].pass.out.psd.data();
}

// The bins of the `count` strongest peaks of row `row`, strongest first (welch.h); as many as
// there are, view_spectrum_peak_count of them.
EMSCRIPTEN_KEEPALIVE const double* view_spectrum_peaks(int slot, int row, int count) {
  spectrum_job& j = spectra[slot];
  const spectrum_result& out = j.pass.out;
  const std::size_t bins = out.frequencies.size();
  j.peaks.clear();
  for (std::size_t k : strongest_peaks(out.psd.data() + static_cast<std::size_t>(row) * bins, bins,
                                       static_cast<std::size_t>(count)))
    j.peaks.push_back(static_cast<double>(k));
  return j.peaks.data();
}
EMSCRIPTEN_KEEPALIVE int view_spectrum_peak_count(int slot) {
  return static_cast<int>(spectra[slot].peaks.size());
}

// The spectrogram's columns and rows, and its mean power as the estimate's density: column by
// column, channel by channel, row by row.
EMSCRIPTEN_KEEPALIVE int view_strip_columns(int slot) {
  return static_cast<int>(spectra[slot].grid.columns.size());
}
EMSCRIPTEN_KEEPALIVE int view_strip_rows(int slot) {
  return static_cast<int>(spectra[slot].grid.rows);
}
EMSCRIPTEN_KEEPALIVE const double* view_strip_power(int slot) {
  spectrum_job& j = spectra[slot];
  const spectrogram& s = j.grid;
  // The factors were the density's at a rate of 1 sample a second; the rate divides them.
  const double rate = j.pass.out.rate > 0 ? j.pass.out.rate : 1;
  j.strip_power.clear();
  for (std::size_t c = 0; c < s.columns.size(); ++c)
    for (int channel = 0; channel < s.channels; ++channel)
      for (std::size_t row = 0; row < s.rows; ++row)
        j.strip_power.push_back(column_power(s, c, channel, row) / rate);
  return j.strip_power.data();
}
// The first and last sample of column `c`'s segments' ends.
EMSCRIPTEN_KEEPALIVE double view_strip_first(int slot, int c) {
  return static_cast<double>(spectra[slot].grid.columns[static_cast<std::size_t>(c)].first_sample);
}
EMSCRIPTEN_KEEPALIVE double view_strip_last(int slot, int c) {
  return static_cast<double>(spectra[slot].grid.columns[static_cast<std::size_t>(c)].last_sample);
}

}  // extern "C"
