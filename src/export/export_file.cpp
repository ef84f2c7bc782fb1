/*
 * Turns one recording into a CSV or TSV text or an HDF5 file, holding either its samples as rows
 * or an envelope of them. export_recording settles the request, opens input and output, and hands
 * both to run as a reading and a table. Blocks of decoded rows pass the range resolver, then the
 * clock, and land in the table, which buffers text or appends to HDF5; with several threads,
 * parallel_text takes over the text rows, and an envelope without a range goes to run_envelope.
 * The output is committed only after run and the closing of HDF5 have succeeded, and discarded
 * otherwise.
 */
#include "export/export_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "export/export_envelope.h"
#include "export/export_envelope_pass.h"
#include "export/export_hdf5.h"
#include "export/export_parallel.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/writer.h"
#include "record/byte_stream.h"
#include "record/header.h"
#include "sinks/row_sink.h"
#include "text/failure_text.h"
#include "text/json.h"
#include "time/marks.h"
#include "time/row_range.h"

namespace sampledump {

// The match is case-sensitive and needs something before the suffix, so "a.csv" passes while
// ".csv" alone does not. On false, format keeps its former value.
bool format_of_name(std::string_view name, export_format& format) {
  const auto ends = [&](std::string_view suffix) {
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  if (ends(".csv"))
    format = export_format::csv;
  else if (ends(".tsv"))
    format = export_format::tsv;
  else if (ends(".h5") || ends(".hdf5"))
    format = export_format::hdf5;
  else
    return false;
  return true;
}

namespace {

// Rows decoded at a time, and the text gathered before it is written.
constexpr std::size_t block_rows = 16 * 1024;
constexpr std::size_t rows_per_text = 2048;
constexpr std::size_t text_block = std::size_t{1} << 20;
// put_rows is given no room limit, so the block must hold a whole step on top of what is waiting:
// lines_used may be as much as text_block when 2048 more lines of the longest kind are added.
constexpr std::size_t lines_room = text_block + rows_per_text * most_line_bytes;

std::string shown(const std::string& path) {
  if (path == "-") return "standard output";
  std::string out;
  append_display_name(out, path);
  return out;
}

export_outcome failure(int status, const std::string& message) { return {status, message, {}}; }

// Where the rows go: text, or HDF5 in the writer's temporary.
struct table {
  // Held by reference, so the request must outlive the table.
  const export_request& rq;
  text_layout layout;
  output_file file;
  // Null for the text formats; export_recording tests it to decide whether there is a file to
  // close.
  hdf5_file hdf5;
  export_envelope envelope;
  std::vector<envelope_row> columns;
  std::string text;  // the header, the envelope's lines
  std::string error;
  bool failed = false;
  // Speed: the rows' lines go into a block of their own, with no append per line. Memory: made
  // at the first rows written here (none on threads), and not cleared.
  std::unique_ptr<char[]> lines;
  std::size_t lines_used = 0;

  bool hdf5_format() const { return rq.format == export_format::hdf5; }

  bool put_out(const char* data, std::size_t size) {
    if (const int e = write_output(&file, data, size)) write_failed(e);
    return !failed;
  }

  void write_failed(int e) {
    error = shown(rq.output) + ": cannot write: " + std::string(std::strerror(e));
    failed = true;
  }

  // Writes the text once it holds at least `least` bytes; 0 forces it out whatever its size. The
  // result is false after any failure, an earlier one included, so callers can stop on it alone.
  bool flush_text(std::size_t least) {
    if (failed || text.size() < least) return !failed;
    if (!put_out(text.data(), text.size())) return false;
    text.clear();
    return true;
  }

  // Writes out the lines, after the text that came before them.
  bool flush_lines() {
    if (!flush_text(0)) return false;
    const bool ok = lines_used == 0 || put_out(lines.get(), lines_used);
    lines_used = 0;
    return ok;
  }

  // Empties columns even when the append failed and returns nothing, so callers look at `failed`
  // afterwards. With no envelope rows waiting it does nothing, which lets run call it at the end
  // for each kind of table.
  void take_columns() {
    if (columns.empty()) return;
    if (hdf5_format()) {
      failed = !append_hdf5_columns(hdf5, columns.data(), columns.size(), error);
      if (failed) error = shown(rq.output) + ": " + error;
    } else {
      append_envelope_rows(layout.tabs, columns.data(), columns.size(), text);
    }
    columns.clear();
  }

  // Takes rows whose clock is known.
  bool take(const std::vector<export_row>& rows, time_units first_place) {
    if (failed) return false;
    if (hdf5_format()) {
      failed = !append_hdf5_rows(hdf5, rows.data(), rows.size(), error);
      if (failed) error = shown(rq.output) + ": " + error;
      return !failed;
    }
    if (!lines && !rows.empty()) lines.reset(new char[lines_room]);
    // Goes in steps of 2048 rows so that the room is checked between them: a full block of 16384
    // rows takes eight steps, and a flush can fall before any of them.
    for (std::size_t i = 0; i < rows.size(); i += rows_per_text) {
      if (lines_used > text_block && !flush_lines()) return false;
      char* const end = put_rows(layout, rows.data() + i, std::min(rows_per_text, rows.size() - i),
                                 first_place, lines.get() + lines_used);
      lines_used = static_cast<std::size_t>(end - lines.get());
    }
    return true;
  }
};

// The rows of the input's range, from its header to the range's end, into the table.
struct reading {
  input_file input;
  std::unique_ptr<byte_stream> in = std::make_unique<byte_stream>();
  decoder_state state{};
  range_resolver resolver;
  bool ranged = false;
  export_clock clock;
  std::uint64_t samples = 0;  // decoded so far
  // Closes the input on each way out of export_recording, the early failures included.
  ~reading() { close_input(input); }
};

// The most samples to decode next, of `room`: up to a sample-numbered end and no further,
// unless the start lies past it, which the resolver tells once it has seen the start.
std::size_t room_before_end(const export_request& rq, const reading& r, std::size_t room) {
  // Only an end given as a sample number can limit the block ahead of decoding. With the end at
  // 20000 and 16384 samples decoded, the next block gets 3616 rows; the call after that returns 0,
  // which ends run's loop.
  if (!rq.end_given || rq.end.kind != address_kind::sample) return room;
  if (rq.start_given && rq.start.kind == address_kind::sample && rq.start.sample > rq.end.sample)
    return room;
  if (r.samples >= rq.end.sample) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(room, rq.end.sample - r.samples));
}

// A text table's rows go to threads of their own when more than one is asked for.
std::unique_ptr<parallel_text> text_on_threads(const export_request& rq, table& t,
                                               const export_clock& clock) {
  // Null tells run to format the rows itself, or to feed the envelope or HDF5, on its own thread.
  if (rq.threads < 2 || rq.envelope || t.hdf5_format()) return nullptr;
  return std::make_unique<parallel_text>(t.layout, clock, write_output, &t.file, rq.threads,
                                         rq.block_rows);
}

// The envelope of the whole recording, straight from the record loop (export_envelope_pass.h).
export_outcome run_envelope(const export_request& rq, reading& r, table& t, range_result& range) {
  // Captures nothing, so that it converts to the plain function pointer of envelope_output; the
  // table comes in through context. Text is let out only from 1 MiB on, and a failure returns
  // false, which stops the pass.
  const auto take = [](void* context) {
    table& to = *static_cast<table*>(context);
    to.take_columns();
    return !to.failed && to.flush_text(text_block);
  };
  errno = 0;
  const int status = envelope_of_recording(r.input, *r.in, r.state, t.envelope, r.clock,
                                           rq.parallel, {&t.columns, take, &t}, r.samples);
  if (status < 0)
    return failure(1, shown(rq.input) + ": " + failure_text(failure_kind::read_error, errno));
  // A positive status means that take returned false, so the reason is already in t.error.
  if (status) return failure(1, t.error);
  range = {resolve_status::ok, r.samples ? 1u : 0u, r.samples, {}, {}};
  // The last row may have fewer samples than the width, so it is closed here, once no more can
  // come.
  end_envelope_samples(t.envelope, t.columns);
  t.take_columns();
  if (t.failed || !t.flush_lines()) return failure(1, t.error);
  return {};
}

// Decodes block by block until the stream ends, the range is behind, or something fails. An
// envelope with a range comes through this loop as well, since its samples must first pass the
// resolver.
export_outcome run(const export_request& rq, reading& r, table& t, range_result& range) {
  if (rq.envelope && !r.ranged) return run_envelope(rq, r, t, range);
  std::unique_ptr<parallel_text> text = text_on_threads(rq, t, r.clock);
  // parallel_text writes to the same file directly, past t.text, so the header has to be out
  // before its first lines.
  if (text && !t.flush_text(0)) return failure(1, t.error);  // the header first
  std::vector<sample_row> rows(text ? 0 : block_rows);
  std::vector<export_row> ready;
  ready.reserve(text ? 0 : block_rows);
  for (;;) {
    sample_row* const into = text ? text->next_rows() : rows.data();
    if (!into) break;  // a write failed: text->error() tells
    row_sink out{into, room_before_end(rq, r, text ? text->capacity() : block_rows), 0};
    if (out.capacity == 0) break;
    errno = 0;
    const int status = fill_rows(*r.in, r.state, out);
    // Kept at once, as the calls below may change errno before the status is looked at.
    const int error = errno;
    r.samples += out.len;
    const kept_rows kept =
        r.ranged ? advance_rows(r.resolver, into, out.len) : kept_rows{0, out.len};
    // Rows before the range's start, which the resolver has not found yet, are all passed.
    const bool started = !r.ranged || r.resolver.from != 0;
    const std::size_t passed = started ? kept.first : out.len;
    // The clock must go through the rows ahead of the kept ones too, and before them, since it
    // follows the samples in order.
    if (!text) pass_rows(r.clock, into, passed);  // on threads, the clock has one of its own
    if (text) {
      // False ends the loop without a message here; text->error() is asked after it, ahead of the
      // range's own result.
      if (!text->take(passed, kept.first, kept.stop)) break;
    } else if (rq.envelope) {
      take_envelope_samples(t.envelope, r.clock, into + kept.first, kept.stop - kept.first,
                            t.columns);
      t.take_columns();
      if (t.failed || !t.flush_text(text_block)) return failure(1, t.error);
    } else {
      take_rows(r.clock, into + kept.first, kept.stop - kept.first, ready);
      if (!t.take(ready, r.clock.first_place)) return failure(1, t.error);
      ready.clear();
    }
    if (status)
      return failure(1, shown(rq.input) + ": " + failure_text(failure_kind::read_error, error));
    // A known range ends the reading only when this block holds rows past its stop. If the kept
    // rows reach exactly to the block's end, another block is decoded first.
    if (r.in->eof || (r.ranged && range_known(r.resolver) && kept.stop < out.len)) break;
  }
  if (text && text->error()) {
    t.write_failed(text->error());
    return failure(1, t.error);
  }
  if (r.ranged && finish_resolving(r.resolver, range) != resolve_status::ok)
    return failure(1, shown(rq.input) + ": " + range.message);
  if (!r.ranged) range = {resolve_status::ok, r.samples ? 1u : 0u, r.samples, {}, {}};
  if (text) {
    // The last writes may fail only now, so finish is checked like any other write.
    if (const int e = text->finish()) t.write_failed(e);
  } else if (rq.envelope) {
    end_envelope_samples(t.envelope, t.columns);
  } else {
    // Hands over the rows the clock was still holding back, which would otherwise be missing from
    // the end of the table.
    end_rows(r.clock, ready);
    if (!t.take(ready, r.clock.first_place)) return failure(1, t.error);
  }
  t.take_columns();
  // Also brings out a header that no row followed, as flush_lines writes the text before it looks
  // at the lines.
  if (t.failed || !t.flush_lines()) return failure(1, t.error);
  return {};
}

}  // namespace

// A thread count the user gave is used whole; otherwise a third of the cores, rounded down, is
// left free: 8 cores give 6 threads, 2 give 2.
unsigned text_threads(const parallel_options& options) {
  const unsigned cores = thread_count(options);
  return options.threads ? cores : cores - cores / 3;
}

// Status 2 marks a request that is refused, such as a bad date or an output that is the input;
// status 1 marks a failure to read or write.
export_outcome export_recording(const export_request& rq) {
  if (std::string missing; rq.format == export_format::hdf5 && !hdf5_writer(missing))
    return failure(2, missing);
  if (rq.format == export_format::hdf5 && rq.output == "-")
    return failure(2, "HDF5 is written to a file, not to standard output");
  table t{rq, {}, {}, {}, {}, {}, {}, {}, false, {}, 0};
  t.layout.columns = rq.columns;
  t.layout.tabs = rq.format == export_format::tsv;
  if (!rq.date.empty()) {
    std::string error;
    if (!parse_date(rq.date, t.layout.date_days, error)) return failure(2, error);
    t.layout.dated = true;
  }
  // Waits for the date to be parsed, because the default columns depend on whether the table is
  // dated.
  if (t.layout.columns.empty()) t.layout.columns = default_columns(t.layout.dated);
  t.envelope.width = rq.envelope;

  reading r;
  const bool opened = rq.dash_is_standard_input ? open_input_argument(r.input, rq.input.c_str())
                                                : open_input(r.input, rq.input.c_str());
  if (!opened)
    return failure(1, shown(rq.input) + ": " + failure_text(failure_kind::cannot_open, errno));
  const bool to_stdout = rq.output == "-";
  const file_identity output = to_stdout ? stdout_identity() : path_identity(rq.output.c_str());
  // Compares file identities rather than names, so another path to the same file is caught, and
  // does so before any output is created.
  if (same_file(output, input_identity(r.input)))
    return failure(
        2, shown(rq.output) + ": is the input " + shown(rq.input) + ", which is never written");
  write_options options;
  options.force = rq.force;
  options.signals = rq.signals;
  if (!to_stdout && !check_destination(t.file, rq.output, options))
    return failure(t.file.refusal == write_refusal::failed ? 1 : 2, t.file.message);

  open_stream(*r.in, file_source(r.input));
  errno = 0;
  // False covers both a failed read and a header that is not a recording's; the stream's error
  // flag tells them apart.
  if (!accept_header(*r.in)) {
    if (r.in->error)
      return failure(1, shown(rq.input) + ": " + failure_text(failure_kind::read_error, errno));
    return failure(
        1, shown(rq.input) + ": " + std::string(failure_text(failure_kind::not_a_recording)));
  }
  r.ranged = rq.start_given || rq.end_given;
  start_resolving(r.resolver, rq.start_given ? &rq.start : nullptr,
                  rq.end_given ? &rq.end : nullptr);
  start_export_clock(
      r.clock, 1, timeline{},
      rq.format == export_format::hdf5 || rq.envelope || needs_elapsed(t.layout.columns));

  // Standard output is held back while a range may yet prove not to be there.
  if (to_stdout)
    open_stdout_output(t.file, r.ranged);
  else if (!create_output(t.file, rq.output, options))
    return failure(t.file.refusal == write_refusal::failed ? 1 : 2, t.file.message);
  if (rq.format == export_format::hdf5) {
    // HDF5 is written to the temporary that create_output has just made, so this cannot come
    // earlier.
    t.hdf5 = create_hdf5(t.file.temporary, rq.envelope != 0, rq.compress, t.error);
    if (!t.hdf5) {
      discard_output(t.file);
      return failure(1, shown(rq.output) + ": " + t.error);
    }
  } else if (rq.envelope) {
    append_envelope_header(t.layout.tabs, t.text);
  } else {
    append_header(t.layout, t.text);
  }

  range_result range;
  export_outcome done = run(rq, r, t, range);
  // The attributes wait until run is done, since the resolved range and the first time are known
  // only then.
  if (done.status == 0 && t.hdf5) {
    hdf5_attributes a;
    a.source = shown(rq.input);
    a.from_sample = range.from;
    a.to_sample = range.to;
    a.first_time = dated_text(r.clock.first_time);
    a.date = rq.date;
    a.envelope = rq.envelope;
    if (!close_hdf5(std::move(t.hdf5), a, t.error))
      done = failure(1, shown(rq.output) + ": " + t.error);
  }
  // Lets go of the HDF5 file before its temporary is discarded or committed, also when run failed
  // and close_hdf5 was not called.
  t.hdf5.reset();
  if (done.status) {
    discard_output(t.file);
    return done;
  }
  if (!commit_output(t.file))
    return failure(t.file.refusal == write_refusal::failed ? 1 : 2, t.file.message);
  done.note = range.note;
  return done;
}

}  // namespace sampledump
