// The Python module sampledump._core: recordings decoded by the tool's own record loop into
// numpy arrays of sample rows, one row per line the tool prints.
//
// The decoding is the core's: the same byte stream, header check, readers and record loop as
// the tool, with the loop writing rows instead of text. This layer opens the file, grows the
// row buffers, turns failures into Python exceptions with the tool's messages, and releases
// the interpreter lock while it reads and decodes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "command.h"
#include "platform/platform.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "row_sink.h"

namespace py = pybind11;

namespace sampledump {
namespace {

// read() starts with this many rows and doubles the buffer while the file goes on.
constexpr std::size_t first_read_rows = 64 * 1024;

// Closes and frees a file opened by open_recording.
struct file_closer {
  void operator()(input_file* file) const {
    close_input(*file);
    delete file;
  }
};

// An open recording past its header: the stream and the decoder's state carry over from one
// fill to the next, as they do across blocks in the tool.
struct recording {
  py::str path;  // as given, for the messages
  std::unique_ptr<input_file, file_closer> file;
  std::unique_ptr<byte_stream> in = std::make_unique<byte_stream>();  // 128 KiB block
  decoder_state state;
  bool ended = false;  // the last rows are out, or a read failed
};

// Raises the OSError subclass that Python gives `error_number` (FileNotFoundError for ENOENT,
// PermissionError for EACCES, ...), with the tool's message as its text and `errno` set.
[[noreturn]] void raise_os_error(int error_number, const py::str& message) {
  py::handle os_error = PyExc_OSError;
  py::object kind = py::reinterpret_borrow<py::object>(os_error);
  if (error_number) kind = py::type::of(kind(error_number, ""));  // OSError picks the subclass
  py::object error = kind(message);
  if (error_number) error.attr("errno") = error_number;
  PyErr_SetObject(kind.ptr(), error.ptr());
  throw py::error_already_set();
}

// The tool's message for a path: "<message> [<path>]".
py::str path_message(const char* message, const py::str& path) {
  return py::str("{} [{}]").format(message, path);
}

// Opens `path` (str, bytes or os.PathLike) and checks the header, raising as the tool reports.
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
  if (!r.file) raise_os_error(error_number, path_message("Error opening", r.path));
  if (r.in->error) raise_os_error(error_number, path_message("Error reading", r.path));
  if (!header_ok) throw py::value_error("Incorrect input file");
}

// Owns a buffer's memory until it is handed to an array, so that an exception frees it.
struct row_buffer {
  memory_block memory;
  row_buffer() = default;
  row_buffer(const row_buffer&) = delete;
  row_buffer& operator=(const row_buffer&) = delete;
  ~row_buffer() { free_block(memory); }
};

// The rows a buffer holds.
sample_row* rows_of(const row_buffer& buffer) {
  return static_cast<sample_row*>(buffer.memory.data);
}

// Gives a buffer room for `count` rows, keeping those already there; returns the rows it has
// room for. The platform layer grows it without copying where it can (the final array is that
// memory).
std::size_t resize_rows(memory_block& memory, std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(sample_row) / 2)
    throw std::bad_alloc();
  if (!resize_block(memory, std::max<std::size_t>(count, 1) * sizeof(sample_row)))
    throw std::bad_alloc();
  return memory.bytes / sizeof(sample_row);
}

// Decodes into the free part of `out` until it is full or the stream ends. Raises OSError with
// "Error reading [path]" when a read fails; the rows decoded before it are not returned.
void fill(recording& r, row_sink& out) {
  int status;
  int error_number;
  {
    py::gil_scoped_release unlocked;
    errno = 0;
    status = fill_rows(*r.in, r.state, out);
    error_number = errno;
  }
  if (out.len < out.capacity || status) {
    r.ended = true;
    r.file.reset();
  }
  if (status) raise_os_error(error_number, path_message("Error reading", r.path));
}

// Hands the first `count` rows of a buffer to a new array, which owns and frees them.
py::array rows_array(row_buffer& buffer, std::size_t count) {
  resize_rows(buffer.memory, count);  // gives back the room left over
  sample_row* const rows = rows_of(buffer);
  auto owned = std::make_unique<memory_block>(buffer.memory);
  py::capsule owner(owned.get(), [](void* memory) {
    free_block(*static_cast<memory_block*>(memory));
    delete static_cast<memory_block*>(memory);
  });
  owned.release();  // the capsule has the rows now
  buffer.memory = {};
  return py::array_t<sample_row>({count}, {sizeof(sample_row)}, rows, owner);
}

// sampledump.read: the whole recording in one array.
py::array read_all(const py::object& path) {
  recording r;
  open_recording(r, path);
  row_buffer buffer;
  row_sink out;
  for (std::size_t wanted = first_read_rows; !r.ended; wanted = 2 * out.capacity) {
    out.capacity = resize_rows(buffer.memory, wanted);
    out.rows = rows_of(buffer);
    fill(r, out);
  }
  return rows_array(buffer, out.len);
}

// The iterator that sampledump.chunks returns.
struct chunk_reader {
  recording r;
  std::size_t rows;
};

// The next chunk of at most `rows` rows; StopIteration after the last.
py::array next_chunk(chunk_reader& c) {
  if (c.r.ended) throw py::stop_iteration();
  row_buffer buffer;
  resize_rows(buffer.memory, c.rows);
  row_sink out{rows_of(buffer), c.rows, 0};
  fill(c.r, out);
  if (out.len == 0) throw py::stop_iteration();
  return rows_array(buffer, out.len);
}

// sampledump.chunks: opens the recording now, so a bad path or header raises at the call.
std::unique_ptr<chunk_reader> open_chunks(const py::object& path, long long rows) {
  if (rows < 1) throw py::value_error("rows must be at least 1");
  auto reader = std::make_unique<chunk_reader>();
  reader->rows = static_cast<std::size_t>(rows);
  open_recording(reader->r, path);
  return reader;
}

// sampledump.seconds: seconds of day of the timed rows, NaN for the untimed ones.
py::array_t<double> seconds_of_day(const py::array_t<sample_row, py::array::c_style>& rows) {
  const py::buffer_info from = rows.request();
  py::array_t<double> result(from.shape);
  const auto* row = static_cast<const sample_row*>(from.ptr);
  double* out = result.mutable_data();
  for (py::ssize_t i = 0; i < from.size; ++i, ++row) {
    out[i] = row->timed
                 ? row->hour * 3600.0 + row->minute * 60.0 + row->second + row->subsecond / 10000.0
                 : std::nan("");
  }
  return result;
}

}  // namespace
}  // namespace sampledump

PYBIND11_MODULE(_core, m) {
  using namespace sampledump;
  m.doc() = "The compiled part of sampledump; use the sampledump package.";
  PYBIND11_NUMPY_DTYPE(sample_row, timed, hour, minute, second, subsecond, v0, v1, v2);
  m.attr("row_dtype") = py::dtype::of<sample_row>();

  py::class_<chunk_reader>(m, "ChunkIterator",
                           "Iterator over a recording's rows in arrays of at most `rows` rows.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &next_chunk);

  m.def("read", &read_all, py::arg("path"),
        R"(Decode a whole recording into a numpy structured array.

One row per line that the sampledump tool prints, in the same order, with the fields
timed (bool), hour, minute, second (uint8), subsecond (uint16: the value printed after the
point, 0 for untimed rows), v0, v1, v2 (int16: offset plus sample). Untimed rows have all
time fields 0.

path: str, bytes or os.PathLike; /dev/stdin and FIFOs work, read to their end.

Raises FileNotFoundError or PermissionError ("Error opening [path]"), ValueError
("Incorrect input file") or OSError ("Error reading [path]"). After a read error no rows
are returned.)");

  m.def("chunks", &open_chunks, py::arg("path"), py::arg("rows") = 1000000,
        R"(Iterate over a recording in arrays of at most `rows` rows.

The arrays are those of read(), in order, and concatenated equal read(path). Memory stays
that of one chunk whatever the file's size. The file is opened and its header checked at
the call, raising as read() does; a read error later raises OSError from the iteration,
after the complete chunks before it.)");

  m.def("seconds", &seconds_of_day, py::arg("rows"),
        R"(Seconds of day, float64, for an array of rows from read() or chunks().

hour * 3600 + minute * 60 + second + subsecond / 10000 for timed rows, NaN for untimed
rows. The result has the shape of `rows`.)");
}
