/*
 * Opens a recording for the other bindings and turns paths, messages and failures into Python text
 * and exceptions. open_recording converts the path while it holds the interpreter lock, opens the
 * file and checks its header without the lock, and raises for what failed only once it holds the
 * lock again. The raise functions set a Python exception and throw error_already_set, so control
 * never comes back from them.
 */
#include <cerrno>
#include <string>

#include "bindings.h"
#include "record/header.h"

namespace sampledump {

py::str display_name(const py::object& path) {
  const py::str name = py::module_::import("os").attr("fsdecode")(path);
  // The one-character string is needed because a plain "\0" literal would arrive as an empty
  // string; a NUL in the name shows as a backslash and a 0.
  return name.attr("replace")(py::str(std::string(1, '\0')), "\\0");
}

std::string file_name(const py::object& path) {
  std::string name = py::bytes(py::module_::import("os").attr("fsencode")(path));
  // The name is later passed on as a C string, which ends at the first NUL: "a\0b" would open "a".
  if (name.find('\0') != std::string::npos)
    raise_value_error(display_name(path), "a path cannot hold a NUL byte");
  return name;
}

py::str text_of(const std::string& bytes) {
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

py::str path_message(const py::str& path, const std::string& message) {
  // Path and message go in as arguments of format, so braces inside them stay plain text.
  return py::str("{}: {}").format(path, text_of(message));
}

void raise_os_error(int error_number, const py::object& filename, const char* what) {
  if (what) raise_os_error(error_number, filename, py::str(what));
  if (!error_number) error_number = EIO;
  raise_os_error(error_number, filename,
                 py::str(py::module_::import("os").attr("strerror")(error_number)));
}

void raise_os_error(int error_number, const py::object& filename, const py::str& what) {
  if (!error_number) error_number = EIO;  // a failure that left no reason
  // OSError(errno, strerror, filename) is the subclass that the number gives.
  const py::object error = py::handle(PyExc_OSError)(error_number, what, filename);
  // Raised under the object's own type, so ENOENT reaches Python as FileNotFoundError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

void raise_value_error(const py::str& path, const std::string& message) {
  PyErr_SetObject(PyExc_ValueError, path_message(path, message).ptr());
  throw py::error_already_set();
}

void warn(const py::str& message, int stacklevel) {
  py::module_::import("warnings")
      .attr("warn")(message, py::handle(PyExc_UserWarning), py::arg("stacklevel") = stacklevel);
}

void open_recording(recording& r, const py::object& path) {
  const std::string name = file_name(path);
  r.path = display_name(path);
  r.filename = py::module_::import("os").attr("fspath")(path);
  int error_number = 0;
  bool header_ok = false;
  {
    // Opening a FIFO waits for its writer, and reading the header for its first bytes.
    py::gil_scoped_release unlocked;
    errno = 0;
    auto file = std::make_unique<input_file>();
    // Only an opened file reaches r.file, so a null r.file below means that the open failed.
    if (open_input(*file, name.c_str())) r.file.reset(file.release());
    error_number = errno;
    if (r.file) {
      open_stream(*r.in, file_source(*r.file));
      errno = 0;
      header_ok = accept_header(*r.in);
      error_number = errno;
    }
  }
  if (!r.file) raise_os_error(error_number, r.filename);
  // Tested before header_ok, so a failed read is reported as an OSError and not as an incorrect
  // file.
  if (r.in->error) raise_os_error(error_number, r.filename);
  if (!header_ok) raise_value_error(r.path, "Incorrect input file");
}

}  // namespace sampledump
