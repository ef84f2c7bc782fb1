// export(): a range of a recording as CSV, TSV or HDF5, written by the core's export
// (export/export_file.h) exactly as sampledump-export writes it.
#include <pybind11/stl.h>

#include <cerrno>
#include <optional>
#include <string>

#include "bindings.h"
#include "export/export_file.h"
#include "export/export_hdf5.h"
#include "parallel/record_pass.h"

namespace sampledump {
namespace {

// Every argument is turned into a field of one request before the core runs, so a bad format,
// column list, date or address raises while nothing has been written. The core reports failure as
// a status and a message, which the end of this function sorts into Python exceptions.
void export_range(const py::object& source, const py::object& dest,
                  const std::optional<std::string>& format, const std::optional<std::string>& start,
                  const std::optional<std::string>& end, const std::optional<std::string>& columns,
                  const std::optional<std::string>& date, std::uint64_t envelope, bool force,
                  bool compress, unsigned threads) {
  const py::str source_name = display_name(source);
  export_request rq;
  rq.input = file_name(source);
  rq.dash_is_standard_input = false;
  rq.output = file_name(dest);
  // A given format wins over the name: format "csv" with a dest ending in .h5 writes CSV. The
  // suffix counts only when the format is None.
  if (!format) {
    if (!format_of_name(rq.output, rq.format))
      throw py::value_error("no format given, and dest does not end in .csv, .tsv, .h5 or .hdf5");
  } else if (*format == "csv" || *format == "tsv" || *format == "hdf5") {
    rq.format = *format == "csv"   ? export_format::csv
                : *format == "tsv" ? export_format::tsv
                                   : export_format::hdf5;
  } else {
    throw py::value_error("format is 'csv', 'tsv' or 'hdf5', not '" + *format + "'");
  }
  std::string error;
  // None leaves the request's own default columns, while an empty string is still a value and goes
  // to the parser.
  if (columns && !parse_columns(*columns, rq.columns, error)) throw py::value_error(error);
  if (date) {
    std::int64_t days;
    // Parsed here only to refuse a bad date early; the day count is dropped and the request
    // carries the text.
    if (!parse_date(*date, days, error)) throw py::value_error(error);
    rq.date = *date;
  }
  rq.start_given = start.has_value();
  rq.end_given = end.has_value();
  if (start) rq.start = parse_address_argument(*start, source_name);
  if (end) rq.end = parse_address_argument(*end, source_name);
  rq.envelope = envelope;
  rq.force = force;
  rq.compress = compress;
  // The program's threads: CSV's and TSV's rows, and a whole regular file's envelope.
  rq.parallel.threads = threads;
  // Worked out from rq.parallel, so the thread count must be set there first.
  rq.threads = text_threads(rq.parallel);
  // The module owns no signal: Python's handlers stay in place.
  rq.signals = false;
  export_outcome outcome;
  {
    // The export runs without the GIL, which is possible because the request holds C++ copies of
    // the paths and no Python objects.
    py::gil_scoped_release unlocked;
    outcome = export_recording(rq);
  }
  if (outcome.status == 0) {
    if (!outcome.note.empty()) warn(path_message(source_name, outcome.note), 2);
    return;
  }
  const std::string& m = outcome.message;
  const py::module_ os = py::module_::import("os");
  // The core's text names the command-line option, so it is replaced by one naming the Python
  // keyword; EEXIST makes it a FileExistsError.
  if (m.find(": exists; --force replaces it") != std::string::npos)
    raise_os_error(EEXIST, os.attr("fspath")(dest), "exists; force=True replaces it");
  // The kind of failure is known only from the message's wording, so these phrases must match the
  // core's: one reworded there would surface as ValueError. The OSError gets the text alone, so
  // its errno is None.
  for (const char* system : {": cannot open: ", ": read error: ", ": cannot write: "})
    if (m.find(system) != std::string::npos) {
      PyErr_SetObject(PyExc_OSError, text_of(m).ptr());
      throw py::error_already_set();
    }
  PyErr_SetObject(PyExc_ValueError, text_of(m).ptr());
  throw py::error_already_set();
}

}  // namespace

void register_export(py::module_& m) {
  m.def("export", &export_range, py::arg("source"), py::arg("dest"), py::arg("format"),
        py::arg("start"), py::arg("end"), py::arg("columns"), py::arg("date"), py::arg("envelope"),
        py::arg("force"), py::arg("compress"), py::arg("threads") = 0,
        "sampledump.export of arguments it has checked: addresses and columns are text; "
        "threads 0 for the cores there are.");
  // Set once, when the module is initialised.
  m.attr("has_hdf5") = hdf5_supported();
}

}  // namespace sampledump
