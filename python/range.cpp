// Ranges of a recording given by addresses (time/address.h): locate(), the ranges that read()
// and chunks() take, and the bounds of between(). Every address goes through the core's
// grammar and resolver (time/resolve.h), so a range here is the range every program gives.
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "bindings.h"
#include "overview/overview.h"
#include "sinks/sample_row.h"

namespace sampledump {

address parse_address_argument(const std::string& text, const py::object& path) {
  address a;
  std::string error;
  if (parse_address(text, a, error)) return a;
  if (path.is_none()) throw py::value_error(error);
  raise_value_error(py::module_::import("os").attr("fsdecode")(path), error.c_str());
}

namespace {

using row_array = py::array_t<sample_row, py::array::c_style>;

address parse(const std::string& text, const py::object& path) {
  return parse_address_argument(text, path);
}

// The time of day of a timed row, as the clock counts it (timeline.h).
time_units row_time(const sample_row& row) {
  clock_reading reading;
  reading.hour = row.hour;
  reading.minute = row.minute;
  reading.second = row.second;
  reading.subsecond = row.subsecond;
  return time_of_day(reading);
}

// The range's rows as (first_row, stop_row), from a finished resolver. With neither address a
// recording without samples is the empty range, as read() gives it, rather than an error.
py::tuple rows_of(const row_range& g, const py::object& path) {
  const range_resolver& r = g.resolver;
  if (!r.has_start && !r.has_end && r.samples == 0) return py::make_tuple(0, 0);
  const range_result result = finish_range(g, path);
  return py::make_tuple(result.from - 1, result.to);
}

// sampledump.locate over rows in memory: the samples are the rows, in order.
py::tuple locate_rows(const row_array& rows, const std::optional<std::string>& start,
                      const std::optional<std::string>& end) {
  const py::buffer_info from = rows.request();
  if (from.ndim != 1) throw py::value_error("rows must be a one-dimensional array");
  row_range g;
  start_range(g, start, end, py::none());
  {
    py::gil_scoped_release unlocked;
    advance_range(g, static_cast<const sample_row*>(from.ptr), static_cast<std::size_t>(from.size));
  }
  return rows_of(g, py::none());
}

}  // namespace

py::tuple locate_file(const py::object& path, const std::optional<std::string>& start,
                      const std::optional<std::string>& end) {
  row_range g;
  start_range(g, start, end, path);
  recording r;
  open_recording(r, path);
  const auto out = std::make_unique<overview>();
  overview_options options;
  options.resolver = &g.resolver;
  options.most_events = 0;
  int status;
  int error_number;
  {
    py::gil_scoped_release unlocked;
    start_overview(*out, options);
    errno = 0;
    status = gather_overview(*r.in, r.state, *out, options);
    error_number = errno;
  }
  if (status && !range_known(g.resolver)) raise_os_error(error_number, r.path, "Error reading");
  return rows_of(g, r.path);
}

namespace {

py::tuple locate(const py::object& source, const std::optional<std::string>& start,
                 const std::optional<std::string>& end) {
  if (py::isinstance<py::array>(source)) return locate_rows(source.cast<row_array>(), start, end);
  return locate_file(source, start, end);
}

// The elapsed seconds that an address stands for among `rows`, whose elapsed() is `times`: a
// time's place on the time line less the first timed row's, or the elapsed time of a sample's
// row. NaN where there is no time: a time on rows without a timed row, or an untimed sample
// outside the timed ones.
double address_elapsed(const row_array& rows, const py::array_t<double>& times,
                       const std::string& text) {
  const address a = parse(text, py::none());
  const auto count = static_cast<std::uint64_t>(rows.size());
  if (a.kind == address_kind::sample) {
    if (a.sample > count)
      throw py::value_error("sample " + std::to_string(a.sample) +
                            " is past the last row: the rows hold " + std::to_string(count));
    return times.at(static_cast<py::ssize_t>(a.sample - 1));
  }
  const sample_row* data = rows.data();
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!data[i].timed) continue;
    const time_units first = row_time(data[i]);
    return to_seconds(address_place(a, first) - first);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

void start_range(row_range& g, const std::optional<std::string>& start,
                 const std::optional<std::string>& end, const py::object& path) {
  address from;
  address to;
  if (start) from = parse(*start, path);
  if (end) to = parse(*end, path);
  g.active = start || end;
  start_resolving(g.resolver, start ? &from : nullptr, end ? &to : nullptr);
}

kept_rows advance_range(row_range& g, const sample_row* rows, std::size_t count) {
  range_resolver& r = g.resolver;
  const std::uint64_t before = r.samples;
  std::size_t fed = 0;
  for (; fed < count && !range_known(r); ++fed) {
    if (rows[fed].timed)
      resolve_timed(r, row_time(rows[fed]));
    else
      resolve_untimed(r, 1);
  }
  if (!r.from) return {0, 0};
  // Sample s is rows[s - before - 1]; the range's samples are r.from to r.to, both included.
  const std::size_t first = r.from > before ? static_cast<std::size_t>(r.from - before - 1) : 0;
  std::size_t stop = fed;
  if (r.to)
    stop =
        r.to > before ? static_cast<std::size_t>(std::min<std::uint64_t>(r.to - before, fed)) : 0;
  return {first, std::max(first, stop)};
}

std::uint64_t samples_to_end(const row_range& g) {
  const range_resolver& r = g.resolver;
  if (!r.has_end || r.end.kind != address_kind::sample || r.samples >= r.end.sample)
    return std::numeric_limits<std::uint64_t>::max();
  return r.end.sample - r.samples;
}

range_result finish_range(const row_range& g, const py::object& path) {
  range_result result;
  const std::string where =
      path.is_none() ? std::string() : py::str(path).cast<std::string>() + ": ";
  if (finish_resolving(g.resolver, result) != resolve_status::ok)
    throw py::value_error(where + result.message);
  if (!result.note.empty() && PyErr_WarnEx(PyExc_UserWarning, (where + result.note).c_str(), 2) < 0)
    throw py::error_already_set();
  return result;
}

void register_range(py::module_& m) {
  m.def("locate", &locate, py::arg("source"), py::arg("start") = py::none(),
        py::arg("end") = py::none(),
        R"(The rows of a range of a recording: (first_row, stop_row), so that
rows[first_row:stop_row] of read(path) are the range's samples.

start and end are addresses, as every sampledump program takes them: "N" is sample N,
counted from 1 (row N - 1); "[D/]HH:MM[:SS[.f]]" a time of day, with one to four digits
after the point, on day D, the first timed sample's day being day 1 (without D, the first
time the clock shows it at or after the first timed sample); "+S[.f]" seconds after the
first timed sample. A start is the first timed sample at or after it; an end is the sample
just before the first timed sample after the start whose time is later than it, or the last
sample. Both ends are included; None is the first or the last sample. Only timed samples
carry a time: nothing is interpolated.

source: a path (str, bytes or os.PathLike), read with the overview's pass no further than
where the range is known (to sample N for an end "N"), or an array of rows from read().
Raises ValueError with the reason, after the path: a malformed address (with the grammar),
a time past the last timed sample (with the recording's span), a start after the end, a
sample past the last one, a time on a recording without timed samples; and as read() does.
A start inside a gap of the clock lands on the first timed sample after it, and a
UserWarning says so.)");

  m.def("address_elapsed", &address_elapsed, py::arg("rows"), py::arg("times"), py::arg("address"),
        "The elapsed seconds that an address stands for among rows whose elapsed() is times; "
        "sampledump.between takes its bounds from it.");
}

}  // namespace sampledump
