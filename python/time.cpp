// seconds() and elapsed(): the clock over rows in memory (time/row_clock.h).
#include <cstddef>

#include "bindings.h"
#include "sinks/sample_row.h"
#include "time/row_clock.h"

namespace sampledump {
namespace {

// sampledump.seconds: an array of the rows' shape.
py::array_t<double> seconds_array(const row_array& rows) {
  // The buffer's size counts elements over all dimensions, so a 2 by 3 array is handled as one run
  // of 6 rows.
  const py::buffer_info from = rows.request();
  // Made with the input's shape, the result has one double for each row, as many as the conversion
  // below writes.
  py::array_t<double> result(from.shape);
  seconds_of_rows(static_cast<const sample_row*>(from.ptr), static_cast<std::size_t>(from.size),
                  result.mutable_data());
  return result;
}

// sampledump.elapsed.
py::array_t<double> elapsed_array(const row_array& rows) {
  // An elapsed time depends on the rows before it, and an untimed row's on the next timed row too,
  // so the conversion takes a run of rows with its count, not one row at a time.
  return per_row_seconds(rows, [](const sample_row* from, std::size_t count, double* out) {
    elapsed_of_rows(from, count, out);
  });
}

}  // namespace

void register_time(py::module_& m) {
  // For example, rows at 23:59:59, untimed and 00:00:01 give 0, 1 and 2: the step back of almost
  // 24 hours starts the next day.
  m.def("elapsed", &elapsed_array, py::arg("rows"),
        R"(Elapsed seconds, float64, of every row of a recording, from its first timed row.

A timed row's time is its time of day (seconds() of it) on its day, less the first timed
row's: the first timed row is 0. Days are counted as the recording's overview counts them: a
time of day more than 12 hours before the previous timed row's starts the next day; a
smaller step back stays on the same day, so the elapsed time goes back too. Untimed rows
between two timed rows are spread evenly over the time between them: the k-th of n - 1
untimed rows between timed rows at t0 and t1 gets t0 + k * (t1 - t0) / n. Rows before the
first timed row and after the last one have no time to lie between: NaN, as every row of a
recording with no timed row. `rows` is a one-dimensional array of rows from read(), or a
whole recording's chunks concatenated; a chunk alone counts from its own first timed row.)");

  // Each row converts by itself, with no day counted: 01:02:03 with subsecond 5000 gives 3723.5.
  m.def("seconds", &seconds_array, py::arg("rows"),
        R"(Seconds of day, float64, for an array of rows from read() or chunks().

hour * 3600 + minute * 60 + second + subsecond / 10000 for timed rows, NaN for untimed
rows. The result has the shape of `rows`.)");
}

}  // namespace sampledump
