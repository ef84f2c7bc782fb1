// find(): the runs of one channel past a threshold, found by the core's event sink (events.h)
// in one pass of the record loop, as sampledump-find finds them.
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "events/events.h"

namespace sampledump {
namespace {

void keep_run(void* context, const run_event& event) {
  static_cast<std::vector<run_event>*>(context)->push_back(event);
}

// "2/06:20:05.0066", as sampledump-find writes a time, or None without one.
py::object time_text(const dated_reading& t) {
  if (t.day == 0) return py::none();
  char text[longest_reading + 1];
  const std::size_t length = format_reading(t.reading, text);
  return py::str(std::to_string(t.day) + "/" + std::string(text, length));
}

// The condition from find()'s keywords, as sampledump-find takes it from its options.
run_query query_of(int channel, const std::optional<int>& above, const std::optional<int>& below,
                   const std::optional<std::pair<int, int>>& outside, int hysteresis,
                   long long min_samples) {
  if (channel < 0 || channel > 2) throw py::value_error("channel is 0, 1 or 2");
  if (above.has_value() + below.has_value() + outside.has_value() != 1)
    throw py::value_error("one condition: above=V, below=V or outside=(LO, HI)");
  if (hysteresis < 0) throw py::value_error("hysteresis is 0 or more");
  if (min_samples < 1) throw py::value_error("min_samples is 1 or more");
  run_query q;
  q.channel = channel;
  q.hysteresis = hysteresis;
  q.least_samples = static_cast<std::uint64_t>(min_samples);
  if (above) {
    q.condition = run_condition::above;
    q.threshold = *above;
  } else if (below) {
    q.condition = run_condition::below;
    q.threshold = *below;
  } else {
    if (outside->first > outside->second) throw py::value_error("outside=(LO, HI) needs LO <= HI");
    q.condition = run_condition::outside;
    q.low = outside->first;
    q.high = outside->second;
  }
  return q;
}

// sampledump._core.find_runs: the runs as columns, for sampledump.find to make an array of.
py::dict find_runs(const py::object& path, int channel, const std::optional<int>& above,
                   const std::optional<int>& below,
                   const std::optional<std::pair<int, int>>& outside, int hysteresis,
                   long long min_samples, const std::optional<std::string>& start,
                   const std::optional<std::string>& end) {
  const run_query query = query_of(channel, above, below, outside, hysteresis, min_samples);
  std::optional<address> range_start;
  std::optional<address> range_end;
  if (start) range_start = parse_address_argument(*start, path);
  if (end) range_end = parse_address_argument(*end, path);
  const py::str name = display_name(path);
  const std::string bytes_name = file_name(path);
  const py::object filename = py::module_::import("os").attr("fspath")(path);
  std::vector<run_event> runs;
  event_options options;
  options.runs = &query;
  options.on_run = keep_run;
  options.context = &runs;
  range_resolver resolver;
  if (range_start || range_end) {
    start_resolving(resolver, range_start ? &*range_start : nullptr,
                    range_end ? &*range_end : nullptr);
    options.range = &resolver;
  }
  event_counts counts;
  events_status status = events_status::complete;
  int error_number = 0;
  bool opened = false;
  {
    py::gil_scoped_release unlocked;
    input_file file;
    errno = 0;
    opened = open_input(file, bytes_name.c_str());
    error_number = errno;
    if (opened) {
      errno = 0;
      status = find_events(file_source(file), options, counts);
      error_number = errno;
      close_input(file);
    }
  }
  if (!opened) raise_os_error(error_number, filename);
  if (status == events_status::not_a_recording) raise_value_error(name, "Incorrect input file");
  // A read error past the range's end loses none of its events.
  if (status == events_status::read_error && !(options.range && range_known(resolver)))
    raise_os_error(error_number, filename);
  range_result range;
  if (options.range && finish_resolving(resolver, range) != resolve_status::ok)
    raise_value_error(name, range.message);
  if (!range.note.empty()) warn(path_message(name, range.note), 2);  // a start in a gap
  const std::size_t n = runs.size();
  py::array_t<std::uint64_t> from(n), to(n), samples(n), peak_sample(n);
  py::array_t<std::int16_t> peak(n);
  py::list from_time(n), to_time(n);
  for (std::size_t i = 0; i < n; ++i) {
    const run_event& e = runs[i];
    from.mutable_at(i) = e.from_sample;
    to.mutable_at(i) = e.to_sample;
    samples.mutable_at(i) = e.to_sample - e.from_sample + 1;
    peak.mutable_at(i) = static_cast<std::int16_t>(e.peak);
    peak_sample.mutable_at(i) = e.peak_sample;
    from_time[i] = time_text(e.from_time);
    to_time[i] = time_text(e.to_time);
  }
  py::dict columns;
  columns["path"] = name;
  columns["channel"] = channel;
  columns["condition"] = condition_text(query);
  columns["from_sample"] = from;
  columns["to_sample"] = to;
  columns["samples"] = samples;
  columns["from_time"] = from_time;
  columns["to_time"] = to_time;
  columns["peak"] = peak;
  columns["peak_sample"] = peak_sample;
  return columns;
}

}  // namespace

void register_find(py::module_& m) {
  m.def("find_runs", &find_runs, py::arg("path"), py::arg("channel"), py::arg("above"),
        py::arg("below"), py::arg("outside"), py::arg("hysteresis"), py::arg("min_samples"),
        py::arg("start"), py::arg("end"),
        "The runs that sampledump.find gives, as a dict of columns.");
}

}  // namespace sampledump
