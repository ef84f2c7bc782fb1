// cut(): a range of a recording as a recording of its own, written by the core's cut
// (cut_files.h) exactly as sampledump-cut writes it. The range's addresses are resolved first,
// by locate's pass, so that an address that does not resolve writes nothing.
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "bindings.h"
#include "cut/cut_files.h"

namespace sampledump {
namespace {

// "2/06:20:05.0066", as the programs print a timed sample's time, or None without one.
py::object place_text(bool timed, std::int64_t day, const clock_reading& reading) {
  if (!timed) return py::none();
  return py::str(dated_text(piece_time(day, reading)));
}

void keep_report(void* context, const std::string&, const std::string&, const piece_report& p) {
  *static_cast<piece_report*>(context) = p;
}

// A pipe, a terminal or a socket, which can be read only once; false for a file or a folder,
// or what cannot be looked at (which opening then reports).
bool read_once(const py::object& path) {
  py::object mode;
  try {
    mode = py::module_::import("os").attr("stat")(path).attr("st_mode");
  } catch (const py::error_already_set&) {
    return false;
  }
  const py::module_ stat = py::module_::import("stat");
  for (const char* once : {"S_ISFIFO", "S_ISCHR", "S_ISSOCK"})
    if (stat.attr(once)(mode).cast<bool>()) return true;
  return false;
}

// Raises what the core's cut failed with, "PATH: what: reason": the OSError of the reason (the
// words strerror gives an errno), naming the destination or the source as the message does.
[[noreturn]] void raise_cut_failure(const std::string& message, const py::object& source,
                                    const py::object& dest) {
  const py::module_ os = py::module_::import("os");
  const std::string dest_prefix = file_name(dest) + ": ";
  const bool about_dest = message.compare(0, dest_prefix.size(), dest_prefix) == 0;
  const std::string prefix = about_dest ? dest_prefix : file_name(source) + ": ";
  const std::string what =
      message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
  int error_number = 0;
  for (int e = 1; e < 256 && !error_number; ++e) {
    const std::string reason = std::string(": ") + std::strerror(e);
    if (what.size() >= reason.size() &&
        what.compare(what.size() - reason.size(), reason.size(), reason) == 0)
      error_number = e;
  }
  raise_os_error(error_number, os.attr("fspath")(about_dest ? dest : source), text_of(what));
}

// Raises ValueError with the core's message, which names a file by its bytes.
[[noreturn]] void raise_refusal(const std::string& message) {
  PyErr_SetObject(PyExc_ValueError, text_of(message).ptr());
  throw py::error_already_set();
}

py::dict cut(const py::object& source, const py::object& dest,
             const std::optional<std::string>& start, const std::optional<std::string>& end,
             bool force) {
  const py::module_ os = py::module_::import("os");
  const py::str source_name = display_name(source);
  row_range g;
  start_range(g, start, end, source_name);
  const bool once = read_once(source);
  if (!once) {
    recording r;  // what read() raises for a source that is missing or no recording
    open_recording(r, source);
  }
  cut_request request;
  request.inputs.push_back(file_name(source));
  request.output = file_name(dest);
  request.force = force;
  if (g.active) {
    // The range is resolved by a pass of its own, before the cut's.
    if (once)
      raise_value_error(source_name,
                        "a range by address reads the recording twice, which only a file allows: "
                        "cut it whole, or save it to a file first");
    const py::tuple rows = locate_file(source, start, end, 2);
    request.from = rows[0].cast<std::uint64_t>() + 1;
    if (end) request.to = rows[1].cast<std::uint64_t>();
  }
  // The module owns no signal: Python's handlers stay in place, and the cut looks between
  // blocks for a signal they caught, which ends it with the temporary removed and the
  // exception (KeyboardInterrupt) raised here.
  request.signals = false;
  request.force_hint = "force=True";
  request.interrupted = [](void*) {
    py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
  };
  piece_report report;
  cut_outcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = cut_files(request, keep_report, &report);
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  const py::object dest_name = os.attr("fspath")(dest);
  if (outcome.refusal == write_refusal::exists)
    raise_os_error(EEXIST, dest_name, "exists; force=True replaces it");
  if (outcome.refusal == write_refusal::not_replaced) {
    // "is a directory, which is never replaced", after the path.
    const std::string what = outcome.message.substr(outcome.message.find(": is ") + 2);
    if (what.rfind("is a directory", 0) == 0) raise_os_error(EISDIR, dest_name);
    raise_os_error(EEXIST, dest_name, what.c_str());
  }
  if (outcome.status == 2) raise_refusal(outcome.message);  // the output is the input
  if (outcome.status) {
    // What is left after the checks above: a recording without the range's first sample
    // (one with no sample at all), a pipe that holds no recording, or a failed read or write.
    for (const char* refusal : {": has no sample ", ": not a recording"})
      if (outcome.message.find(refusal) != std::string::npos) raise_refusal(outcome.message);
    raise_cut_failure(outcome.message, source, dest);
  }
  py::dict result;
  result["from_sample"] = report.first;
  result["to_sample"] = report.last;
  result["first_time"] = place_text(report.timed, report.first_day, report.first_time);
  result["last_time"] = place_text(report.timed, report.last_day, report.last_time);
  return result;
}

}  // namespace

void register_cut(py::module_& m) {
  m.def("cut", &cut, py::arg("source"), py::arg("dest"), py::arg("start") = py::none(),
        py::arg("end") = py::none(), py::kw_only(), py::arg("force") = false,
        R"(Write the range of a recording from start to end as a recording of its own, whose
rows are exactly rows[first_row:stop_row] of the source's (see locate), as sampledump-cut
writes it: the records copied as they are, after what the first sample needs to decode the
same.

start, end: addresses, as locate() takes them; None is the first or the last sample. They
are resolved first, by a pass of their own, so a range needs a file (not a pipe), and an
address that does not resolve raises ValueError with nothing written. dest is written as a
temporary beside it, flushed and renamed once whole, never over a file that appeared
meanwhile; an existing dest raises FileExistsError unless force=True, which replaces a regular
file alone (a directory raises IsADirectoryError; a device, FIFO, socket or symbolic link
FileExistsError); a dest that is the source raises ValueError. No signal handler is installed:
KeyboardInterrupt during the cut stops it, removes the temporary and reaches the caller. The source raises as read()
does; a failed read or write raises OSError naming the file.

Returns a dict: from_sample and to_sample (the source's samples, from 1, both included), and
first_time and last_time (the first and the last timed sample of the piece as "D/HH:MM:SS.ffff",
the day counted from the source's first timed sample, or None without one), as summary() and
sampledump-info --json name them.)");
}

}  // namespace sampledump
