// The Python module sampledump._core: the bindings of what the core computes, each group in a
// file of its own: the rows (rows.cpp), the clock over them (time.cpp), the overview
// (summary.cpp), ranges by address (range.cpp), the cut (cut.cpp) and the runs past a
// threshold (find.cpp). The decoding is the core's: the same byte stream, header check,
// readers and record loop as the tool.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "sinks/sample_row.h"

PYBIND11_MODULE(_core, m) {
  using namespace sampledump;
  m.doc() = "The compiled part of sampledump; use the sampledump package.";
  PYBIND11_NUMPY_DTYPE(sample_row, timed, hour, minute, second, subsecond, v0, v1, v2);
  m.attr("row_dtype") = py::dtype::of<sample_row>();
  m.attr("__version__") = SAMPLEDUMP_VERSION;

  register_rows(m);
  register_time(m);
  register_summary(m);
  register_range(m);
  register_cut(m);
  register_find(m);
  register_export(m);
  register_blocks(m);
#ifdef SAMPLEDUMP_HAVE_SPECTRUM
  register_spectrum(m);
#endif
}
