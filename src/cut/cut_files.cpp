#include "cut/cut_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cut/cut_parallel.h"
#include "overview/overview_parallel.h"
#include "overview/range.h"
#include "platform/platform.h"
#include "sinks/write_behind.h"
#include "text/failure_text.h"

namespace sampledump {

std::string piece_path(const std::string& prefix, std::uint64_t number, int width) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%0*llu", width, static_cast<unsigned long long>(number));
  return prefix + "-" + digits + ".km01";
}

int piece_width(const cut_request& rq) {
  // A sample's record is at least a tag and three bytes, a timed one a tag and ten; a record
  // cut short at the end is a sample too.
  const bool file = rq.input_size >= 0;
  const auto size = static_cast<std::uint64_t>(file ? rq.input_size : 0);
  std::uint64_t most = UINT64_MAX;
  if (rq.every_time)
    most = file ? size / 11 + 2 : UINT64_MAX;
  else if (rq.every)
    most = (file ? size / 4 + 1 : UINT64_MAX) / rq.every + 1;
  int width = 1;
  for (std::uint64_t n = most; n >= 10; n /= 10) ++width;
  return width < 4 ? 4 : width;
}

static cut_outcome outcome_of(int status, const std::string& message) {
  cut_outcome outcome;
  outcome.status = status;
  outcome.message = message;
  return outcome;
}

static cut_outcome failure(int status, const std::string& path, const std::string& what) {
  cut_outcome out = outcome_of(status, path + ": " + what);
  out.path = path;
  out.what = what;
  return out;
}

// The reason for the last failed call, or a general one when it left none.
static std::string reason(int error) { return error ? std::strerror(error) : "unknown error"; }

static write_options write_options_of(const cut_request& rq) {
  return {rq.force, rq.signals, rq.force_hint};
}

// The outcome of a writer's failed call: status 2 for an output refused, else 1.
static cut_outcome refusal_of(const output_file& file) {
  cut_outcome outcome;
  const bool refused =
      file.refusal == write_refusal::exists || file.refusal == write_refusal::not_replaced;
  outcome.status = refused ? 2 : 1;
  outcome.message = file.message;
  outcome.path = file.destination.empty() ? "standard output" : file.destination;
  outcome.what = file.what;
  outcome.refusal = refused ? file.refusal : write_refusal::none;
  return outcome;
}

// The inputs: what they read, and which files they are.
struct input_set {
  const std::vector<byte_source>& sources;
  const std::vector<file_identity>& identities;
};

// Refuses an output that is one of the inputs or that exists without leave to replace it.
static cut_outcome check_output(const std::string& path, const cut_request& request,
                                const input_set& inputs) {
  const bool to_stdout = path == "-";
  const file_identity output = to_stdout ? stdout_identity() : path_identity(path.c_str());
  const std::string name = to_stdout ? "standard output" : path;
  for (std::size_t i = 0; i < inputs.identities.size(); ++i)
    if (same_file(output, inputs.identities[i]))
      return failure(2, name, "is the input " + request.inputs[i] + ", which is never written");
  output_file file;
  if (!to_stdout && !check_destination(file, path, write_options_of(request)))
    return refusal_of(file);
  return {};
}

// True for "BASE0001.km01", "BASE12345.km01": a piece of the split whose names start BASE.
static bool is_piece_name(const std::string& name, const std::string& base) {
  const std::string suffix = ".km01";
  if (name.size() < base.size() + 4 + suffix.size() || name.compare(0, base.size(), base) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  for (std::size_t i = base.size(); i < name.size() - suffix.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// Every piece of an earlier split with this prefix, whatever its number: a split checks them
// all, since it cannot know how many pieces it will write before it has read its input.
static std::vector<std::string> existing_pieces(const std::string& prefix) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(prefix).parent_path();
  const std::string base = fs::path(prefix).filename().string() + "-";
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (is_piece_name(name, base)) found.push_back((folder / name).string());
  }
  return found;
}

// Where a piece goes: a temporary renamed to its path, or standard output, written behind the
// cut by a second thread.
struct output_target {
  std::string path;
  output_file file;
  piece_writer writer;
  write_behind behind;  // declared last, so that its thread ends before the file is let go
};

// Standard output is held back until the piece is whole, unless `hold` is false: for a piece
// whose range is known before its first byte is written.
static bool open_target(output_target& t, const std::string& path, const cut_request& rq,
                        bool hold = true) {
  t.path = path;
  if (path == "-")
    open_stdout_output(t.file, hold);
  else if (!create_output(t.file, path, write_options_of(rq)))
    return false;
  t.behind = start_write_behind(write_output, &t.file);
  open_piece(t.writer, t.behind.write, t.behind.context);
  return true;
}

// Waits until what the cut wrote is in the file; false, with the writer's error set, when a
// write failed.
static bool finish_writing(output_target& t) {
  const int error = finish_write_behind(t.behind);
  if (error && !t.writer.error) t.writer.error = error;
  return t.writer.error == 0;
}

// Removes the temporary once its writing has ended.
static void discard_target(output_target& t) {
  finish_write_behind(t.behind);
  discard_output(t.file);
}

static cut_outcome open_failure(const output_target& t) { return refusal_of(t.file); }

// The message for a cut that did not finish; the target's temporary is removed.
static cut_outcome cut_failure(cut_status status, const std::string& input, output_target& t,
                               int read_errno) {
  discard_target(t);
  switch (status) {
    case cut_status::not_a_recording:
      return failure(1, input, std::string(failure_text(failure_kind::not_a_recording)));
    case cut_status::read_error:
      return failure(1, input, failure_text(failure_kind::read_error, read_errno));
    case cut_status::write_error:
      return failure(1, t.path == "-" ? "standard output" : t.path,
                     "write error: " + reason(t.writer.error));
    case cut_status::no_sample:
    case cut_status::done: break;
  }
  return failure(1, input, "holds no sample");
}

static cut_outcome commit_target(output_target& t, const std::string& input,
                                 bool sync_folder = true) {
  if (!finish_writing(t)) return cut_failure(cut_status::write_error, input, t, 0);
  if (commit_output(t.file, sync_folder)) return {};
  return refusal_of(t.file);
}

// Checks the samples read against the range from..to as the resolver would resolve those
// sample numbers on the input: the messages of every program. `samples` is how many were read,
// which is all of them unless the range was found.
static cut_outcome check_range(const cut_request& rq, std::uint64_t samples) {
  range_resolver resolver;
  const address start{address_kind::sample, rq.from, 0, 0};
  const address end{address_kind::sample, rq.to, 0, 0};
  const bool bounded = rq.to_given || rq.to != UINT64_MAX;
  start_resolving(resolver, rq.from > 1 ? &start : nullptr, bounded ? &end : nullptr);
  resolve_untimed(resolver, samples);
  range_result range;
  if (finish_resolving(resolver, range) == resolve_status::ok) return {};
  return failure(1, rq.inputs[0], range.message);
}

static cut_outcome cut_range(const cut_request& rq, const input_set& inputs, cut_reader& reader,
                             piece_fn on_piece, void* context) {
  output_target t;
  if (!open_target(t, rq.output, rq)) return open_failure(t);
  cut_status status = open_cut(reader, inputs.sources[0]);
  piece_report report;
  if (status == cut_status::done) {
    errno = 0;
    skip_samples(reader, rq.from - 1);
    if (rq.to >= rq.from)
      status = copy_piece(reader, rq.to, t.writer, report);
    else  // as far as the start, to tell a start past the end from an end before the start
      skip_samples(reader, rq.from);
  }
  if (status == cut_status::done || status == cut_status::no_sample) {
    if (cut_outcome refused = check_range(rq, reader.sink.samples); refused.status) {
      discard_target(t);
      return refused;
    }
  }
  if (status != cut_status::done) return cut_failure(status, rq.inputs[0], t, errno);
  if (cut_outcome done = commit_target(t, rq.inputs[0]); done.status) return done;
  if (on_piece) on_piece(context, rq.inputs[0], rq.output, report);
  return {};
}

// The number of piece `name` (a file name, no folder) of the split whose names start `base`,
// when it is one and its number is `width` digits wide; else 0.
static std::uint64_t piece_number(const std::string& name, const std::string& base, int width) {
  const std::size_t digits = name.size() - base.size() - 5;
  if (static_cast<int>(digits) != width) return 0;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < digits; ++i)
    n = n * 10 + static_cast<unsigned>(name[base.size() + i] - '0');
  return n;
}

// Removes the pieces of an earlier split that this one, forced, did not write over; returns
// their paths. `earlier` are the pieces there before it wrote any.
static std::vector<std::string> remove_earlier_pieces(const cut_request& rq,
                                                      const std::vector<std::string>& earlier,
                                                      int width, std::uint64_t written) {
  namespace fs = std::filesystem;
  const std::string base = fs::path(rq.output).filename().string() + "-";
  std::vector<std::string> removed;
  for (const std::string& path : earlier) {
    const std::uint64_t n = piece_number(fs::path(path).filename().string(), base, width);
    if (n >= 1 && n <= written) continue;
    if (remove_path(path)) removed.push_back(path);
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

static cut_outcome split_pieces(const cut_request& rq, const input_set& inputs, cut_reader& reader,
                                piece_fn on_piece, void* context, std::uint64_t& written) {
  errno = 0;
  cut_status status = open_cut(reader, inputs.sources[0]);
  if (rq.every_time) cut_by_time(reader, rq.every_time);
  const std::uint64_t every = rq.every_time ? UINT64_MAX : rq.every;
  const int width = piece_width(rq);
  std::uint64_t to = every;
  for (; status == cut_status::done && find_piece(reader); ++written) {
    output_target t;
    const std::string path = piece_path(rq.output, written + 1, width);
    if (!open_target(t, path, rq)) return open_failure(t);
    piece_report report;
    status = copy_piece(reader, to, t.writer, report);
    if (status != cut_status::done) return cut_failure(status, rq.inputs[0], t, errno);
    // Speed: the folder is flushed once, after the last piece.
    if (cut_outcome done = commit_target(t, rq.inputs[0], false); done.status) return done;
    if (on_piece) on_piece(context, rq.inputs[0], path, report);
    to = to > UINT64_MAX - every ? UINT64_MAX : to + every;
    errno = 0;
  }
  if (status == cut_status::done && reader.stream.error) status = cut_status::read_error;
  if (status == cut_status::not_a_recording)
    return failure(1, rq.inputs[0], std::string(failure_text(failure_kind::not_a_recording)));
  if (status == cut_status::read_error)
    return failure(1, rq.inputs[0], failure_text(failure_kind::read_error, errno));
  if (written == 0) return failure(1, rq.inputs[0], "holds no sample: no piece written");
  return {};
}

static cut_outcome split(const cut_request& rq, const input_set& inputs, cut_reader& reader,
                         piece_fn on_piece, void* context) {
  const std::vector<std::string> earlier = existing_pieces(rq.output);
  std::uint64_t written = 0;
  cut_outcome outcome = split_pieces(rq, inputs, reader, on_piece, context, written);
  if (outcome.status == 0 && !earlier.empty())
    outcome.removed = remove_earlier_pieces(rq, earlier, piece_width(rq), written);
  if (written) sync_folder_of(rq.output);
  return outcome;
}

static cut_outcome join(const cut_request& rq, const input_set& inputs, cut_reader& reader,
                        piece_fn on_piece, void* context) {
  output_target t;
  if (!open_target(t, rq.output, rq)) return open_failure(t);
  start_piece_output(t.writer);
  std::vector<piece_report> reports(rq.inputs.size());
  for (std::size_t i = 0; i < rq.inputs.size(); ++i) {
    errno = 0;
    cut_status status = open_cut(reader, inputs.sources[i]);
    if (status == cut_status::done) status = copy_piece(reader, UINT64_MAX, t.writer, reports[i]);
    if (status == cut_status::no_sample && !reader.stream.error) continue;
    if (status != cut_status::done) return cut_failure(status, rq.inputs[i], t, errno);
  }
  if (cut_outcome done = commit_target(t, rq.inputs[0]); done.status) return done;
  for (std::size_t i = 0; i < rq.inputs.size(); ++i)
    if (on_piece && reports[i].last >= reports[i].first && reports[i].first)
      on_piece(context, rq.inputs[i], rq.output, reports[i]);
  return {};
}

// Refuses a join whose inputs include pieces of one split out of their order or repeated: the
// first input whose number is not above that of the last piece before it with its prefix.
static cut_outcome check_join_order(const cut_request& rq) {
  struct seen {
    std::string prefix;
    std::string number;  // its digits without leading zeros: a pipe's have up to twenty
    const std::string* input;
  };
  // Numbers as digits without leading zeros, compared by their length, then digit by digit.
  const auto before_or_same = [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a <= b;
  };
  std::vector<seen> last;  // the last piece seen of each prefix
  for (const std::string& input : rq.inputs) {
    const std::size_t dash = input.rfind('-');
    const std::string suffix = ".km01";
    if (dash == std::string::npos || input.size() < dash + 1 + 4 + suffix.size() ||
        input.compare(input.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        !is_piece_name(input.substr(dash), "-"))
      continue;
    std::string number = input.substr(dash + 1, input.size() - suffix.size() - dash - 1);
    number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
    const std::string prefix = input.substr(0, dash);
    auto it =
        std::find_if(last.begin(), last.end(), [&](const seen& s) { return s.prefix == prefix; });
    if (it == last.end()) {
      last.push_back({prefix, number, &input});
      continue;
    }
    if (before_or_same(number, it->number))
      return failure(2, input,
                     (number == it->number ? "the same piece as " : "a piece before ") +
                         *it->input +
                         ", given before it: --join takes a split's pieces in their order, "
                         "each once");
    it->number = number;
    it->input = &input;
  }
  return {};
}

// Refuses outputs that are inputs or exist: every piece of a split that may be overwritten.
static cut_outcome check_outputs(const cut_request& rq, const input_set& inputs) {
  if (rq.every || rq.every_time) {
    if (rq.output == "-")
      return outcome_of(2, "pieces are files: -o names their prefix, and standard output is none");
    for (const std::string& piece : existing_pieces(rq.output))
      if (cut_outcome refused = check_output(piece, rq, inputs); refused.status) return refused;
  } else if (cut_outcome refused = check_output(rq.output, rq, inputs); refused.status) {
    return refused;
  }
  return {};
}

// A piece of a regular file whose range the parallel pass finds (cut_parallel.h): the header,
// the offsets in force at its first sample, then the input's bytes copied as they are. False
// when the pass does not take it, with nothing done.
static bool cut_on_threads(const cut_request& rq, const input_set& inputs, const input_file& file,
                           piece_fn on_piece, void* context, cut_outcome& outcome) {
  if (rq.join || rq.every || rq.every_time || rq.interrupted || rq.input_size < 0 ||
      thread_count(rq.parallel) < 2)
    return false;
  // As the one-thread cut: the outputs checked, then the target opened, then the input read.
  if (outcome = check_outputs(rq, inputs); outcome.status) return true;
  // Standard output opens once the range is known and whole: it is not held back.
  const bool to_stdout = rq.output == "-";
  output_target t;
  if (!to_stdout && !open_target(t, rq.output, rq)) {
    outcome = open_failure(t);
    return true;
  }
  parallel_piece piece;
  const bool found = find_piece_on_threads(file, static_cast<std::uint64_t>(rq.input_size), rq.from,
                                           rq.to, rq.parallel, piece);
  if (found) outcome = check_range(rq, piece.samples);
  if (!found || outcome.status) {
    if (!to_stdout) discard_target(t);
    return found;
  }
  if (to_stdout) open_target(t, rq.output, rq, false);
  // To standard output, whole blocks of the input go straight out, with no copy into the
  // blocks of the writer behind; a file's flushing still overlaps the reading.
  if (to_stdout) open_piece(t.writer, write_output, &t.file);
  errno = 0;
  start_piece_at(t.writer, piece.offsets);
  bool copied = copy_input_bytes(file, piece.start, piece.end, t.writer, thread_count(rq.parallel));
  if (copied && piece.tail_length)
    copied =
        (t.writer.error = t.writer.write(
             t.writer.context, reinterpret_cast<const char*>(piece.tail), piece.tail_length)) == 0;
  if (!copied) {
    const int read_errno = errno;
    outcome = t.writer.error ? cut_failure(cut_status::write_error, rq.inputs[0], t, 0)
                             : cut_failure(cut_status::read_error, rq.inputs[0], t, read_errno);
    return true;
  }
  if (outcome = commit_target(t, rq.inputs[0]); outcome.status) return true;
  if (on_piece) on_piece(context, rq.inputs[0], rq.output, piece.report);
  return true;
}

cut_outcome cut_sources(const cut_request& rq, const std::vector<byte_source>& sources,
                        const std::vector<file_identity>& identities, piece_fn on_piece,
                        void* context) {
  const input_set inputs{sources, identities};
  if (rq.join)
    if (cut_outcome refused = check_join_order(rq); refused.status) return refused;
  if (cut_outcome refused = check_outputs(rq, inputs); refused.status) return refused;
  const auto reader = std::make_unique<cut_reader>();
  if (rq.join) return join(rq, inputs, *reader, on_piece, context);
  if (rq.every || rq.every_time) return split(rq, inputs, *reader, on_piece, context);
  return cut_range(rq, inputs, *reader, on_piece, context);
}

namespace {
// The input files, open for the whole run and closed at its end.
struct open_files {
  std::vector<input_file> files;
  ~open_files() {
    for (input_file& file : files) close_input(file);
  }
};
}  // namespace

// Opens input `path`: standard input for "-" where the request says so.
static bool open_named_input(input_file& file, const cut_request& rq, const std::string& path) {
  return rq.dash_is_standard_input ? open_input_argument(file, path.c_str())
                                   : open_input(file, path.c_str());
}

// Resolves a range by time on the open input into sample numbers, then opens the input again
// for the cut: the range's messages, or one for an input that cannot be read twice.
static cut_outcome resolve_by_time(cut_request& rq, input_file& file, cut_outcome& done) {
  const std::string& path = rq.inputs[0];
  if (file.ready || (rq.dash_is_standard_input && path == "-"))
    return failure(2, path,
                   "a range by time is found in one pass and cut in another, so it needs a file, "
                   "not a pipe; a range by sample numbers and --every take one pass");
  range_result range;
  errno = 0;
  if (resolve_range_parallel(file, rq.start_given ? &rq.start : nullptr,
                             rq.end_given ? &rq.end : nullptr, rq.parallel,
                             range) != resolve_status::ok)
    return failure(1, path, range.message);
  const file_identity first = input_identity(file);
  close_input(file);
  if (!open_input(file, path.c_str()))
    return failure(1, path, failure_text(failure_kind::cannot_open, errno));
  if (!same_file(first, input_identity(file)))
    return failure(1, path, "was replaced while the range was being found");
  rq.from = range.from;
  rq.to = range.to;
  rq.to_given = rq.end_given;
  done.note = range.note;
  return {};
}

// An input read through a check between its blocks: a cut that is asked to stop fails as a
// read interrupted.
struct checked_source {
  byte_source inner;
  const cut_request* request;
};

static std::ptrdiff_t read_checked(void* context, unsigned char* into, std::size_t capacity) {
  const auto& s = *static_cast<const checked_source*>(context);
  if (s.request->interrupted(s.request->interrupt_context)) {
    errno = EINTR;
    return -1;
  }
  return s.inner.read(s.inner.context, into, capacity);
}

static bool by_time(bool given, const address& a) {
  return given && a.kind != address_kind::sample;
}

cut_outcome cut_files(const cut_request& request, piece_fn on_piece, void* context) {
  cut_request rq = request;
  if (rq.start_given && !by_time(true, rq.start)) rq.from = rq.start.sample;
  if (rq.end_given && !by_time(true, rq.end)) {
    rq.to = rq.end.sample;
    rq.to_given = true;
  }
  // A usage error, before any input is opened.
  if (rq.join)
    if (cut_outcome refused = check_join_order(rq); refused.status) return refused;
  open_files inputs;
  inputs.files.resize(rq.inputs.size());
  std::vector<byte_source> sources;
  std::vector<file_identity> identities;
  for (std::size_t i = 0; i < rq.inputs.size(); ++i) {
    if (!open_named_input(inputs.files[i], rq, rq.inputs[i]))
      return failure(1, rq.inputs[i], failure_text(failure_kind::cannot_open, errno));
    identities.push_back(input_identity(inputs.files[i]));
  }
  cut_outcome done;
  if (by_time(rq.start_given, rq.start) || by_time(rq.end_given, rq.end)) {
    if (cut_outcome refused = check_outputs(rq, {sources, identities}); refused.status)
      return refused;
    if (cut_outcome failed = resolve_by_time(rq, inputs.files[0], done); failed.status)
      return failed;
  }
  rq.input_size = input_size(inputs.files[0]);
  std::vector<checked_source> checked;
  checked.reserve(inputs.files.size());
  for (input_file& file : inputs.files) {
    sources.push_back(file_source(file));
    if (!rq.interrupted) continue;
    checked.push_back({sources.back(), &rq});
    sources.back() = {read_checked, &checked.back(), sources.back().ready};
  }
  cut_outcome outcome;
  if (!cut_on_threads(rq, {sources, identities}, inputs.files[0], on_piece, context, outcome))
    outcome = cut_sources(rq, sources, identities, on_piece, context);
  if (outcome.status == 0) outcome.note = done.note;
  return outcome;
}

}  // namespace sampledump
