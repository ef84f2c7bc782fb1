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
#include "time/row_range.h"

namespace sampledump {

address parse_address_argument(const std::string& text, const py::object& path) {
  address a;
  std::string error;
  if (parse_address(text, a, error)) return a;
  if (path.is_none()) throw py::value_error(error);
  raise_value_error(display_name(path), error);
}

namespace {

using row_array = py::array_t<sample_row, py::array::c_style>;

address parse(const std::string& text, const py::object& path) {
  return parse_address_argument(text, path);
}

// The range's rows as (first_row, stop_row), from a finished resolver. With neither address a
// recording without samples is the empty range, as read() gives it, rather than an error.
py::tuple rows_of(const row_range& g, const py::object& path, int stacklevel) {
  const range_resolver& r = g.resolver;
  if (!r.has_start && !r.has_end && r.samples == 0) return py::make_tuple(0, 0);
  const range_result result = finish_range(g, path, stacklevel);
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
  return rows_of(g, py::none(), 2);
}

}  // namespace

py::tuple locate_file(const py::object& path, const std::optional<std::string>& start,
                      const std::optional<std::string>& end, int stacklevel) {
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
  if (status && !range_known(g.resolver)) raise_os_error(error_number, r.filename);
  return rows_of(g, r.path, stacklevel);
}

namespace {

py::tuple locate(const py::object& source, const std::optional<std::string>& start,
                 const std::optional<std::string>& end) {
  if (py::isinstance<py::array>(source)) return locate_rows(source.cast<row_array>(), start, end);
  return locate_file(source, start, end, 2);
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
  return advance_rows(g.resolver, rows, count);
}

std::uint64_t samples_to_end(const row_range& g) {
  const range_resolver& r = g.resolver;
  if (!r.has_end || r.end.kind != address_kind::sample || r.samples >= r.end.sample)
    return std::numeric_limits<std::uint64_t>::max();
  return r.end.sample - r.samples;
}

range_result finish_range(const row_range& g, const py::object& path, int stacklevel) {
  range_result result;
  if (finish_resolving(g.resolver, result) != resolve_status::ok) {
    if (path.is_none()) throw py::value_error(result.message);
    raise_value_error(display_name(path), result.message);
  }
  if (!result.note.empty())
    warn(path.is_none() ? text_of(result.note) : path_message(display_name(path), result.note),
         stacklevel);
  return result;
}

void register_range(py::module_& m) {
  m.def("locate", &locate, py::arg("source"), py::arg("start") = py::none(),
        py::arg("end") = py::none(),
        "sampledump.locate of arguments it has checked: an address is text.");

  m.def("address_elapsed", &address_elapsed, py::arg("rows"), py::arg("times"), py::arg("address"),
        "The elapsed seconds that an address stands for among rows whose elapsed() is times; "
        "sampledump.between takes its bounds from it.");
}

}  // namespace sampledump
