// summary(): the overview's pass over a whole recording, or over a range of it (overview.h).
#include <pybind11/stl.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "bindings.h"
#include "overview/overview.h"
#include "overview/overview_json.h"
#include "overview/overview_parallel.h"
#include "parallel/pass_options.h"

namespace sampledump {
namespace {

// sampledump.summary's text: the overview's pass over a whole recording, or over the range from
// `start` to `end`, written by the same function as sampledump-info --json (with --from and --to
// for a range), so the two cannot tell a recording apart differently.
py::str summary_json(const py::object& path, const std::optional<std::string>& start,
                     const std::optional<std::string>& end, unsigned threads,
                     std::uint64_t chunk_size) {
  row_range g;
  start_range(g, start, end, path);
  recording r;
  open_recording(r, path);
  const auto out = std::make_unique<overview>();
  overview_options options;  // the first step backs and gaps listed
  if (g.active) {
    options.resolver = &g.resolver;
    options.columns = 1;  // the range's figures, as sampledump-info gathers them
  }
  int status;
  int error_number;
  {
    py::gil_scoped_release unlocked;
    errno = 0;
    if (input_size(*r.file) >= 0) {
      // A regular file over the parallel pass, which reads the header again: a whole file in
      // chunks, a range from where the pass finds its start.
      parallel_options parallel;
      parallel.threads = threads;
      if (chunk_size) set_chunk_size(parallel, chunk_size);
      status = overview_file_parallel(*r.file, *out, options, parallel) == overview_status::complete
                   ? 0
                   : -1;
    } else {
      start_overview(*out, options);
      status = gather_overview(*r.in, r.state, *out, options);
    }
    error_number = errno;
  }
  // A read error past a range's end loses nothing of it, as sampledump-info reports it.
  if (status && !(g.active && range_known(g.resolver))) raise_os_error(error_number, r.filename);
  const std::string name = file_name(path);
  std::string text;
  if (g.active) {
    const range_result range = finish_range(g, r.path, 2);
    append_range_json(text, name, *out, range.from, range.to);
  } else {
    append_overview_json(text, name, *out);
  }
  return text_of(text);
}

}  // namespace

void register_summary(py::module_& m) {
  m.def("summary_json", &summary_json, py::arg("path"), py::arg("start") = py::none(),
        py::arg("end") = py::none(), py::arg("threads") = 0, py::arg("chunk_size") = 0,
        "The overview of a recording, or of the range from start to end, as one line of JSON, "
        "the text sampledump-info --json [--from start] [--to end] writes; sampledump.summary "
        "parses it. A regular file is read on `threads` threads (0: the cores there are), "
        "split every chunk_size bytes where that is given (for tests).");
}

}  // namespace sampledump
