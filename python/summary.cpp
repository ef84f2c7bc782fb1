// summary(): the overview's pass over a whole recording (overview.h).
#include <cerrno>
#include <memory>
#include <string>

#include "bindings.h"
#include "overview/overview.h"
#include "overview/overview_json.h"

namespace sampledump {
namespace {

// sampledump.summary's text: the overview's pass over a whole recording, written by the same
// function as sampledump-info --json, so the two cannot tell a recording apart differently.
py::str summary_json(const py::object& path) {
  recording r;
  open_recording(r, path);
  const auto out = std::make_unique<overview>();
  const overview_options options;  // no envelope; the first step backs and gaps listed
  int status;
  int error_number;
  {
    py::gil_scoped_release unlocked;
    start_overview(*out, options);
    errno = 0;
    status = gather_overview(*r.in, r.state, *out, options);
    error_number = errno;
  }
  if (status) raise_os_error(error_number, r.filename);
  const std::string name = file_name(path);
  std::string text;
  append_overview_json(text, name, *out);
  return text_of(text);
}

}  // namespace

void register_summary(py::module_& m) {
  m.def("summary_json", &summary_json, py::arg("path"),
        "The overview of a recording as one line of JSON, the text sampledump-info --json "
        "writes; sampledump.summary parses it.");
}

}  // namespace sampledump
