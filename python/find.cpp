// find(): the runs of one channel past a threshold, and the faults of the clock, found by the
// core's event sink (events.h) in one pass of the record loop, as sampledump-find finds them.
// Each event is a record of fixed size in a numpy array, written as the sink finds it.
#include <pybind11/stl.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "bindings.h"
#include "events/events.h"
#include "events/events_blocks.h"
#include "events/events_parallel.h"
#include "parallel/blocks.h"
#include "parallel/pass_options.h"
#include "record/format.h"

namespace sampledump {
namespace {

// Room for a time's text: "D/HH:MM:SS.ffff" with a day of up to 14 digits, more than any
// recording of less than a petabyte can count.
constexpr std::size_t time_width = 32;

// The fields of sampledump-find --json's lines, but for the path and the condition, which are
// the call's: numbers, and text of a fixed size (numpy's "S"), empty for no time.
#pragma pack(push, 1)
struct event_record {
  std::int8_t channel;
  std::uint64_t from_sample;
  std::uint64_t to_sample;
  std::uint64_t samples;
  char from_time[time_width];
  char to_time[time_width];
  std::int16_t peak;
  std::uint64_t peak_sample;
};

struct fault_record {
  char kind[9];  // "step_back" or "gap", as sampledump-find --clock --json names it
  std::uint64_t sample;
  char time[time_width];
  double step_seconds;  // from the timed sample before
};
#pragma pack(pop)

// The events as the sink finds them, in buffers that double as they fill.
struct found_events {
  int channel = 0;
  array_buffer<event_record> runs;
  std::size_t run_count = 0;
  array_buffer<fault_record> faults;
  std::size_t fault_count = 0;
  bool out_of_memory = false;
  bool day_too_long = false;
};

// Writes "2/06:20:05.0066", as sampledump-find writes a time, or nothing for none; false when
// it does not fit.
bool put_time(char (&out)[time_width], const dated_reading& t) {
  std::memset(out, 0, time_width);
  if (t.day == 0) return true;
  char reading[longest_reading + 1];
  const std::size_t length = format_reading(t.reading, reading);
  const auto day = std::to_chars(out, out + time_width, t.day);
  const auto room = static_cast<std::size_t>(out + time_width - day.ptr);
  if (day.ec != std::errc{} || room < length + 1) return false;
  *day.ptr = '/';
  std::memcpy(day.ptr + 1, reading, length);
  return true;
}

// Room for one more element at `count`; false when there is no memory for it.
template <typename T>
bool make_room(array_buffer<T>& buffer, std::size_t count) {
  if ((count + 1) * sizeof(T) <= buffer.memory.bytes) return true;
  try {
    resize(buffer, count < 1024 ? 1024 : 2 * count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void keep_run(void* context, const run_event& e) {
  found_events& found = *static_cast<found_events*>(context);
  if (found.out_of_memory || !make_room(found.runs, found.run_count)) {
    found.out_of_memory = true;
    return;
  }
  event_record& r = found.runs.data()[found.run_count++];
  r.channel = static_cast<std::int8_t>(found.channel);
  r.from_sample = e.from_sample;
  r.to_sample = e.to_sample;
  r.samples = e.to_sample - e.from_sample + 1;
  if (!put_time(r.from_time, e.from_time) || !put_time(r.to_time, e.to_time))
    found.day_too_long = true;
  r.peak = static_cast<std::int16_t>(e.peak);
  r.peak_sample = e.peak_sample;
}

void keep_fault(void* context, const clock_fault& f) {
  found_events& found = *static_cast<found_events*>(context);
  if (found.out_of_memory || !make_room(found.faults, found.fault_count)) {
    found.out_of_memory = true;
    return;
  }
  fault_record& r = found.faults.data()[found.fault_count++];
  std::memset(r.kind, 0, sizeof r.kind);
  const char* kind = f.kind == clock_anomaly::gap ? "gap" : "step_back";
  std::memcpy(r.kind, kind, std::strlen(kind));
  r.sample = f.sample;
  if (!put_time(r.time, f.time)) found.day_too_long = true;
  r.step_seconds = static_cast<double>(f.step) / units_per_second;  // as its decimal reads
}

// The condition from find()'s keywords, checked as sampledump-find checks its options; a
// refusal raises ValueError("PATH: message").
run_query query_of(const std::optional<std::int64_t>& channel,
                   const std::optional<std::int64_t>& above,
                   const std::optional<std::int64_t>& below,
                   const std::optional<std::pair<std::int64_t, std::int64_t>>& outside,
                   std::int64_t hysteresis, std::int64_t min_samples, const py::str& display) {
  query_request given;
  given.channel = channel;
  given.above = above;
  given.below = below;
  given.outside = outside;
  given.hysteresis = hysteresis;
  given.least_samples = min_samples;
  run_query q;
  if (std::string message = check_query(given, keyword_names, q); !message.empty())
    throw py::value_error(display.cast<std::string>() + ": " + message);
  return q;
}

// sampledump._core.find_events: (runs, faults), arrays of event_dtype and fault_dtype; the
// runs only with a channel (not -1), the faults only with `clock`.
py::tuple find_events_of(const py::object& path, const std::optional<std::int64_t>& channel,
                         const std::optional<std::int64_t>& above,
                         const std::optional<std::int64_t>& below,
                         const std::optional<std::pair<std::int64_t, std::int64_t>>& outside,
                         std::int64_t hysteresis, std::int64_t min_samples, bool clock,
                         const std::optional<std::string>& start,
                         const std::optional<std::string>& end, unsigned threads,
                         std::uint64_t chunk_size) {
  const py::str display = display_name(path);
  const bool runs = channel || above || below || outside;
  run_query query;
  if (runs) query = query_of(channel, above, below, outside, hysteresis, min_samples, display);
  row_range g;
  start_range(g, start, end, path);
  const std::string name = file_name(path);
  const py::object filename = py::module_::import("os").attr("fspath")(path);
  found_events found;
  found.channel = query.channel;
  event_options options;
  if (runs) options.runs = &query;
  options.clock = clock;
  options.on_run = keep_run;
  options.on_clock_fault = keep_fault;
  options.context = &found;
  if (g.active) options.range = &g.resolver;
  event_counts counts;
  events_status status = events_status::complete;
  int error_number = 0;
  const bool opened = read_file_unlocked(name, error_number, [&](input_file& file) {
    // A regular file over the parallel pass; the first chunk's events are kept from its worker
    // thread, the others from this one, one at a time and in order.
    parallel_options parallel;
    parallel.threads = threads;
    if (chunk_size) set_chunk_size(parallel, chunk_size);
    status = find_events_parallel(file, options, counts, parallel);
  });
  if (!opened) raise_os_error(error_number, filename);
  if (status == events_status::not_a_recording) raise_value_error(display, "Incorrect input file");
  // A read error past the range's end loses none of its events.
  if (status == events_status::read_error && !(g.active && range_known(g.resolver)))
    raise_os_error(error_number, filename);
  if (found.out_of_memory) throw std::bad_alloc();
  if (found.day_too_long) raise_value_error(display, "a day past 14 digits");
  if (g.active) finish_range(g, display, 2);
  return py::make_tuple(owning_array(found.runs, found.run_count),
                        owning_array(found.faults, found.fault_count));
}

// The query of find()'s keywords for a block's tasks: runs only with a channel, as
// find_events_of takes them.
struct block_query {
  run_query query;
  event_options options;
  // From (channel, above, below, outside, hysteresis, min_samples, clock).
  block_query(const py::object& path, const py::tuple& t) {
    if (t.size() != 7) throw py::value_error("not a query of find()");
    using number = std::optional<std::int64_t>;
    const auto channel = t[0].cast<number>(), above = t[1].cast<number>(),
               below = t[2].cast<number>();
    const auto outside = t[3].cast<std::optional<std::pair<std::int64_t, std::int64_t>>>();
    if (channel || above || below || outside) {
      query = query_of(channel, above, below, outside, t[4].cast<std::int64_t>(),
                       t[5].cast<std::int64_t>(), display_name(path));
      options.runs = &query;
    }
    options.clock = t[6].cast<bool>();
  }
  block_query(const block_query&) = delete;
  block_query& operator=(const block_query&) = delete;
};

template <typename Part, typename Each>
void event_part_fields(Part& p, Each each) {
  each(p.status);
  each(p.settle_end);
  each(p.settle_carry);
  each(p.settle_counts);
  each(p.settle_state);
  each(p.end_carry);
  each(p.end_counts);
  each(p.end_state);
}

// The events that a find told into `found`, as find_events_of returns them; raises as it does.
py::tuple event_arrays(const py::object& path, found_events& found) {
  if (found.out_of_memory) throw std::bad_alloc();
  if (found.day_too_long) raise_value_error(display_name(path), "a day past 14 digits");
  return py::make_tuple(owning_array(found.runs, found.run_count),
                        owning_array(found.faults, found.fault_count));
}

// Events told to `q`'s options go into `found`.
void tell_into(block_query& q, found_events& found) {
  found.channel = q.query.channel;
  q.options.on_run = keep_run;
  q.options.on_clock_fault = keep_fault;
  q.options.context = &found;
}

// sampledump._core.block_find: the find's part of the live block of `plan`: (state, runs,
// faults), the state as bytes for the fold, the events that the part found of its own as
// find_events gives them, which stand where the fold says so.
py::tuple block_find(const py::object& path, std::uint64_t size, const py::tuple& plan,
                     const py::tuple& query) {
  block_query q(path, query);
  const block_plan p = live_plan(plan);
  event_block_part part;
  on_planned_file(path, size, [&](const input_file& file) {
    part = find_block_part(file, p, p.start == sizeof header_magic, settle_bytes(p), q.options);
    return part.status;
  });
  std::string state;
  event_part_fields(part, [&state](const auto& field) { put(state, field); });
  found_events found;
  tell_into(q, found);
  for (const run_event& e : part.runs) keep_run(&found, e);
  for (const clock_fault& f : part.faults) keep_fault(&found, f);
  const py::tuple events = event_arrays(path, found);
  return py::make_tuple(py::bytes(state), events[0], events[1]);
}

// sampledump._core.fold_block_finds: the fold of the states of the parts of the blocks with
// records of their own, in order, from every block's plan: (runs, faults, ends, own), the
// events the fold found itself, where each part's of them end (a pair of counts for each part),
// and whether each part's own events stand, after those; the events past the last end follow
// the last part's own.
py::tuple fold_block_finds(const py::object& path, std::uint64_t size,
                           const std::vector<py::tuple>& plans,
                           const std::vector<py::bytes>& states, const py::tuple& query) {
  block_query q(path, query);
  const std::vector<block_plan> live = live_plans(plans, states.size());
  std::vector<event_block_part> unpacked(states.size());
  for (std::size_t i = 0; i < states.size(); ++i) {
    const std::string_view bytes = states[i];
    unpacker in{bytes};
    event_part_fields(unpacked[i], [&in](auto& field) { in.take(field); });
  }
  found_events found;
  tell_into(q, found);
  std::vector<std::pair<std::size_t, std::size_t>> ends;
  std::vector<bool> own;
  event_block_fold fold;
  on_planned_file(path, size, [&](const input_file& file) {
    for (std::size_t i = 0; i < live.size() && fold.status == 0; ++i) {
      fold_event_part(fold, file, live[i], i == 0, unpacked[i], q.options);
      ends.emplace_back(found.run_count, found.fault_count);
      own.push_back(fold.took_own);
    }
    finish_event_fold(fold);
    return fold.status;
  });
  const py::tuple events = event_arrays(path, found);
  return py::make_tuple(events[0], events[1], ends, own);
}

}  // namespace

void register_find(py::module_& m) {
  PYBIND11_NUMPY_DTYPE(event_record, channel, from_sample, to_sample, samples, from_time, to_time,
                       peak, peak_sample);
  PYBIND11_NUMPY_DTYPE(fault_record, kind, sample, time, step_seconds);
  m.attr("event_dtype") = py::dtype::of<event_record>();
  m.attr("fault_dtype") = py::dtype::of<fault_record>();
  m.def("find_events", &find_events_of, py::arg("path"), py::arg("channel"), py::arg("above"),
        py::arg("below"), py::arg("outside"), py::arg("hysteresis"), py::arg("min_samples"),
        py::arg("clock"), py::arg("start"), py::arg("end"), py::arg("threads") = 0,
        py::arg("chunk_size") = 0,
        "(runs, faults): the events that sampledump.find gives, checked there; a regular file "
        "read on `threads` threads (0: the cores there are), split every chunk_size bytes "
        "where that is given (for tests).");
  m.def("block_find", &block_find, py::arg("path"), py::arg("size"), py::arg("plan"),
        py::arg("query"),
        "(state, runs, faults): the find's part of the block of `plan` (one with rows of its "
        "own), its state as bytes and the events it found of its own");
  m.def("fold_block_finds", &fold_block_finds, py::arg("path"), py::arg("size"), py::arg("plans"),
        py::arg("states"), py::arg("query"),
        "(runs, faults, ends, own): the fold of the states of block_find's parts of the blocks "
        "with rows of their own, in order, from every block's plan; `query` is (channel, above, "
        "below, outside, hysteresis, min_samples, clock).");
}

}  // namespace sampledump
