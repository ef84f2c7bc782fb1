#include <cerrno>
#include <string>

#include "bindings.h"
#include "record/header.h"

namespace sampledump {

py::str path_message(const py::str& path, const char* message) {
  return py::str("{}: {}").format(path, message);
}

void raise_os_error(int error_number, const py::str& path, const char* message) {
  py::handle os_error = PyExc_OSError;
  py::object kind = py::reinterpret_borrow<py::object>(os_error);
  if (error_number) kind = py::type::of(kind(error_number, ""));  // OSError picks the subclass
  py::object error = kind(path_message(path, message));
  if (error_number) error.attr("errno") = error_number;
  PyErr_SetObject(kind.ptr(), error.ptr());
  throw py::error_already_set();
}

void raise_value_error(const py::str& path, const char* message) {
  PyErr_SetObject(PyExc_ValueError, path_message(path, message).ptr());
  throw py::error_already_set();
}

void open_recording(recording& r, const py::object& path) {
  const py::module_ os = py::module_::import("os");
  r.path = os.attr("fsdecode")(path);
  const std::string name = os.attr("fsencode")(path).cast<std::string>();
  int error_number = 0;
  bool header_ok = false;
  {
    // Opening a FIFO waits for its writer, and reading the header for its first bytes.
    py::gil_scoped_release unlocked;
    errno = 0;
    auto file = std::make_unique<input_file>();
    if (open_input(*file, name.c_str())) r.file.reset(file.release());
    error_number = errno;
    if (r.file) {
      open_stream(*r.in, file_source(*r.file));
      errno = 0;
      header_ok = accept_header(*r.in);
      error_number = errno;
    }
  }
  if (!r.file) raise_os_error(error_number, r.path, "Error opening");
  if (r.in->error) raise_os_error(error_number, r.path, "Error reading");
  if (!header_ok) raise_value_error(r.path, "Incorrect input file");
}

}  // namespace sampledump
