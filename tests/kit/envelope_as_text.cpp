/*
 * Opens a recording, checks its header, runs the envelope pass over it and gathers the rows as
 * text. Rows collect in a vector that take_rows moves into the text, both when the pass calls it
 * and once after the end.
 */
#include "envelope_as_text.h"

#include <memory>
#include <vector>

#include "export/export_envelope_pass.h"
#include "record/header.h"
#include "time/marks.h"

namespace sampledump::testing {
namespace {

struct taking {
  std::vector<envelope_row> rows;
  std::string* text;
};

bool take_rows(void* context) {
  taking& t = *static_cast<taking*>(context);
  append_envelope_rows(true, t.rows.data(), t.rows.size(), *t.text);
  // Emptied here so that the next call does not write the same rows again.
  t.rows.clear();
  return true;
}

}  // namespace

envelope_text envelope_as_text(const std::string& path, std::uint64_t width,
                               const parallel_options& parallel) {
  envelope_text out;
  input_file file;
  if (!open_input(file, path.c_str())) return out;
  auto in = std::make_unique<byte_stream>();
  open_stream(*in, file_source(file));
  if (accept_header(*in)) {
    decoder_state state{};
    export_envelope e;
    e.width = width;
    export_clock clock;
    start_export_clock(clock, 1, timeline{}, true);
    taking t{{}, &out.rows};
    envelope_pass_report report;
    out.status = envelope_of_recording(file, *in, state, e, clock, parallel,
                                       {&t.rows, take_rows, &t}, out.samples, &report);
    // The vector is handed over once more after the pass, so whatever this adds needs the extra
    // take_rows below to reach the text.
    end_envelope_samples(e, t.rows);
    take_rows(&t);
    out.first_time = dated_text(clock.first_time);
    out.chunks = report.chunks;
  }
  close_input(file);
  return out;
}

}  // namespace sampledump::testing
