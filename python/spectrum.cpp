// spectrum(): Welch's estimate of each channel's power spectral density, made by the core's
// spectrum (spectrum/spectrum.h) in one pass of the record loop, as sampledump-spectrum makes it.
#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "bindings.h"
#include "spectrum/kiss_transform.h"
#include "spectrum/segment_threads.h"
#include "spectrum/spectrum.h"

namespace sampledump {
namespace {

// Unwraps the result of a name lookup, or raises ValueError with `what` after the path. The raise
// throws, so the dereference is reached only with a value.
template <typename T>
T named_or_raise(std::optional<T> value, const py::str& display, const std::string& what) {
  if (!value) raise_value_error(display, what);
  return *value;
}

// sampledump._core.spectrum: (frequencies, psd, rate), checked here as sampledump-spectrum
// checks its options.
py::tuple spectrum_of_path(const py::object& path, const std::optional<std::string>& start,
                           const std::optional<std::string>& end,
                           const std::optional<std::int64_t>& channel, std::int64_t segment,
                           double overlap, const std::string& window,
                           const std::optional<double>& rate, const std::string& scaling,
                           const std::string& detrend, unsigned threads) {
  // The options and addresses are checked before the file is opened, so a bad one raises even
  // where the path does not exist.
  const py::str display = display_name(path);
  spectrum_request rq;
  // Compared as 64 bits, before the cast to int: 4294967296 would otherwise narrow to 0 and pass
  // for a channel.
  if (channel && (*channel < 0 || *channel > 2))
    raise_value_error(display, "channel is 0, 1 or 2, not " + std::to_string(*channel));
  // -1 stands for None, outside the valid 0 to 2.
  rq.channel = channel ? static_cast<int>(*channel) : -1;
  // Both ends are allowed, 2 and 1 << 24 = 16777216. The test is on the signed value, since a
  // negative one would turn into a huge size_t below.
  if (segment < 2 || segment > (1 << 24))
    raise_value_error(display, "segment must be more than 1 sample (at most 16777216), not " +
                                   std::to_string(segment));
  rq.welch.segment = static_cast<std::size_t>(segment);
  rq.welch.overlap = overlap;
  rq.welch.window = named_or_raise(window_named(window), display,
                                   "unknown window '" + window + "': " + window_names_text);
  rq.welch.scaling = named_or_raise(scaling_named(scaling), display,
                                    "scaling is density or spectrum, not '" + scaling + "'");
  rq.welch.detrend = named_or_raise(detrend_named(detrend), display,
                                    "detrend is constant, linear or none, not '" + detrend + "'");
  // Needs all five welch fields set, so it comes after the name lookups; an empty message means
  // that the options pass.
  if (const std::string m = check_welch_options(rq.welch); !m.empty())
    raise_value_error(display, m);
  // Written as a negated test so that NaN, which fails every comparison, is refused along with 0,
  // negative rates and infinity.
  if (rate && !(*rate > 0 && std::isfinite(*rate)))
    raise_value_error(display, "the rate must be more than 0 samples a second");
  rq.rate = rate;
  rq.rate_option = "rate=HZ";
  rq.make_transform = make_kiss_transform;
  rq.make_workers = make_segment_threads;
  row_range g;
  start_range(g, start, end, path);
  // The request borrows the parsed addresses from g, so g must outlive spectrum_of; a null pointer
  // means that no address was given on that side.
  rq.start = g.resolver.has_start ? &g.resolver.start : nullptr;
  rq.end = g.resolver.has_end ? &g.resolver.end : nullptr;
  const std::string name = file_name(path);
  const py::object filename = py::module_::import("os").attr("fspath")(path);
  spectrum_result result;
  spectrum_status status = spectrum_status::ok;
  int error_number = 0;
  // The lambda touches C++ values only. Failures are kept in status and error_number and become
  // exceptions after the call.
  const bool opened = read_file_unlocked(name, error_number, [&](input_file& file) {
    // The thread count depends on the file's size, so it is chosen once the file is open.
    rq.threads = spectrum_threads(input_size(file), threads);
    status = spectrum_of(file_source(file), rq, result);
  });
  // Must come before the switch: status still holds its initial ok when the open failed, and an
  // empty result would be returned.
  if (!opened) raise_os_error(error_number, filename);
  // The cases without a break end in a raise that throws, so none falls through to the next.
  switch (status) {
    case spectrum_status::ok: break;
    case spectrum_status::not_a_recording: raise_value_error(display, "Incorrect input file");
    case spectrum_status::read_error: raise_os_error(error_number, filename);
    case spectrum_status::no_range: raise_value_error(display, result.range.message);
    case spectrum_status::too_short:
    case spectrum_status::needs_rate: raise_value_error(display, result.message);
    case spectrum_status::no_transform:
      raise_value_error(display, "the transform of the segment cannot be made");
  }
  const std::size_t bins = result.frequencies.size();
  py::array_t<double> frequencies(static_cast<py::ssize_t>(bins));
  std::memcpy(frequencies.mutable_data(), result.frequencies.data(), bins * sizeof(double));
  // One row per channel. The copy below relies on result.psd holding the channels one after
  // another: with 3 channels and 129 bins it is 387 doubles, and the second channel starts at
  // index 129.
  py::array_t<double> psd(
      {static_cast<py::ssize_t>(result.channels), static_cast<py::ssize_t>(bins)});
  std::memcpy(psd.mutable_data(), result.psd.data(), result.psd.size() * sizeof(double));
  return py::make_tuple(frequencies, psd, result.rate);
}

}  // namespace

void register_spectrum(py::module_& m) {
  // Only threads has a default; the caller passes the rest, with None for a start, end, channel or
  // rate that is not given.
  m.def("spectrum", &spectrum_of_path, py::arg("path"), py::arg("start"), py::arg("end"),
        py::arg("channel"), py::arg("segment"), py::arg("overlap"), py::arg("window"),
        py::arg("rate"), py::arg("scaling"), py::arg("detrend"), py::arg("threads") = 0,
        "(frequencies, psd, rate): the spectrum that sampledump.spectrum gives.");
}

}  // namespace sampledump
