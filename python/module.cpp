// The Python module sampledump._core: recordings decoded by the tool's own record loop into
// numpy arrays of sample rows, one row per line the tool prints.
//
// The decoding is the core's: the same byte stream, header check, readers and record loop as
// the tool, with the loop writing rows instead of text. This layer opens the file, grows the
// row buffers, turns failures into Python exceptions with the tool's messages, and releases
// the interpreter lock while it reads and decodes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "overview.h"
#include "overview_json.h"
#include "platform/platform.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "row_sink.h"
#include "timeline.h"

namespace py = pybind11;

namespace sampledump {
namespace {

// read() starts with this many rows and doubles the buffer while the file goes on.
constexpr std::size_t first_read_rows = 64 * 1024;

// read_columns decodes this many rows at a time into a buffer that the caches hold.
constexpr std::size_t column_block_rows = 16 * 1024;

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

// Owns memory until it is handed to an array, so that an exception frees it.
template <typename T>
struct array_buffer {
  memory_block memory;
  array_buffer() = default;
  array_buffer(const array_buffer&) = delete;
  array_buffer& operator=(const array_buffer&) = delete;
  ~array_buffer() { free_block(memory); }
  T* data() const { return static_cast<T*>(memory.data); }
};
using row_buffer = array_buffer<sample_row>;

// Gives a buffer room for `count` elements, keeping those already there; returns the elements
// it has room for. The platform layer grows it without copying where it can (the final array
// is that memory).
template <typename T>
std::size_t resize(array_buffer<T>& buffer, std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2) throw std::bad_alloc();
  if (!resize_block(buffer.memory, std::max<std::size_t>(count, 1) * sizeof(T)))
    throw std::bad_alloc();
  return buffer.memory.bytes / sizeof(T);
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

// Hands the first `count` elements of a buffer to a new array, which owns and frees them.
template <typename T>
py::array_t<T> owning_array(array_buffer<T>& buffer, std::size_t count) {
  resize(buffer, count);  // gives back the room left over
  T* const data = buffer.data();
  auto owned = std::make_unique<memory_block>(buffer.memory);
  py::capsule owner(owned.get(), [](void* memory) {
    free_block(*static_cast<memory_block*>(memory));
    delete static_cast<memory_block*>(memory);
  });
  owned.release();  // the capsule has the memory now
  buffer.memory = {};
  return py::array_t<T>({count}, {sizeof(T)}, data, owner);
}

// sampledump.read: the whole recording in one array.
py::array read_all(const py::object& path) {
  recording r;
  open_recording(r, path);
  row_buffer buffer;
  row_sink out;
  for (std::size_t wanted = first_read_rows; !r.ended; wanted = 2 * out.capacity) {
    out.capacity = resize(buffer, wanted);
    out.rows = buffer.data();
    fill(r, out);
  }
  return owning_array(buffer, out.len);
}

// One field of the rows, gathered into an array of its own.
struct column {
  std::size_t offset;  // of the field in sample_row
  std::size_t size;    // 1 or 2 bytes
  array_buffer<unsigned char> buffer;
};

// Copies one field of `count` rows to `out`; a loop per field size, so it vectorises.
template <typename T>
void gather(const sample_row* rows, std::size_t count, std::size_t offset, unsigned char* out) {
  const auto* from = reinterpret_cast<const unsigned char*>(rows) + offset;
  T* to = reinterpret_cast<T*>(out);
  for (std::size_t i = 0; i < count; ++i)
    std::memcpy(&to[i], from + i * sizeof(sample_row), sizeof(T));
}

// sampledump._core.read_columns: the fields named, of every row that read() gives, each in an
// array of its own. The rows are decoded a block at a time into one small buffer that stays in
// the cache, and only the fields asked for are kept, so a columnar table costs no pass over
// memory for the whole rows and holds only its own columns.
py::tuple read_columns(const py::object& path, const std::vector<std::string>& names) {
  const py::dtype row_type = py::dtype::of<sample_row>();
  const py::dict fields = row_type.attr("fields");
  std::vector<column> columns(names.size());
  std::vector<py::dtype> types;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!fields.contains(names[i])) throw py::value_error("no such field: " + names[i]);
    const py::tuple field = fields[py::str(names[i])];
    types.push_back(field[0].cast<py::dtype>());
    columns[i].offset = field[1].cast<std::size_t>();
    columns[i].size = static_cast<std::size_t>(types.back().itemsize());
  }
  recording r;
  open_recording(r, path);
  row_buffer block;
  resize(block, column_block_rows);
  std::size_t count = 0;
  std::size_t room = 0;  // rows that every column has room for
  while (!r.ended) {
    row_sink out{block.data(), column_block_rows, 0};
    fill(r, out);
    if (count + out.len > room) {
      room = std::max(2 * room, count + out.len);
      for (column& c : columns) room = std::min(room, resize(c.buffer, room * c.size) / c.size);
    }
    py::gil_scoped_release unlocked;
    for (column& c : columns) {
      unsigned char* to = c.buffer.data() + count * c.size;
      if (c.size == 1) {
        gather<std::uint8_t>(out.rows, out.len, c.offset, to);
      } else {
        gather<std::uint16_t>(out.rows, out.len, c.offset, to);
      }
    }
    count += out.len;
  }
  py::dict result;
  for (std::size_t i = 0; i < names.size(); ++i) {
    column& c = columns[i];
    result[py::str(names[i])] = owning_array(c.buffer, count * c.size).attr("view")(types[i]);
  }
  return py::make_tuple(count, result);
}

// sampledump._core.empty: an array of `count` elements of `type`, uninitialised, in memory
// from the platform layer, as read()'s rows are: fresh memory that numpy's allocator would
// fault in a page at a time.
py::array empty_array(std::size_t count, const py::dtype& type) {
  const auto size = static_cast<std::size_t>(type.itemsize());
  array_buffer<unsigned char> buffer;
  resize(buffer, count * size);
  return owning_array(buffer, count * size).attr("view")(type);
}

// The iterator that sampledump.chunks returns.
struct chunk_reader {
  recording r;
  std::size_t rows;
  bool numbered;             // each chunk comes as (first_row, array)
  std::size_t next_row = 0;  // the number of the next chunk's first row in read(path)
};

// The next chunk of at most `rows` rows; StopIteration after the last.
py::object next_chunk(chunk_reader& c) {
  if (c.r.ended) throw py::stop_iteration();
  row_buffer buffer;
  resize(buffer, c.rows);
  row_sink out{buffer.data(), c.rows, 0};
  fill(c.r, out);
  if (out.len == 0) throw py::stop_iteration();
  const std::size_t first_row = c.next_row;
  c.next_row += out.len;
  py::array chunk = owning_array(buffer, out.len);
  if (!c.numbered) return chunk;
  return py::make_tuple(first_row, std::move(chunk));
}

// sampledump.chunks: opens the recording now, so a bad path or header raises at the call.
std::unique_ptr<chunk_reader> open_chunks(const py::object& path, long long rows, bool numbered) {
  if (rows < 1) throw py::value_error("rows must be at least 1");
  auto reader = std::make_unique<chunk_reader>();
  reader->rows = static_cast<std::size_t>(rows);
  reader->numbered = numbered;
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

// Writes `value` + `step` * k into out[k] for k from 1 to `count` - 1: the rows between two
// timed rows, spread evenly over the time between them.
// Speed: k converted from the index each time, not counted up in a double, which chained every
// element behind the previous addition's latency (a third of elapsed()'s time).
void spread(double* out, std::size_t count, double value, double step) {
  const auto n = static_cast<std::int64_t>(count);
  for (std::int64_t k = 1; k < n; ++k) out[k] = value + step * static_cast<double>(k);
}

// The 8-byte word of a row group that holds the `timed` byte at `at`, masked to that byte.
constexpr std::uint64_t byte_in_word(unsigned at) {
  return std::uint64_t{0xff} << 8 * (std::endian::native == std::endian::little ? at : 7 - at);
}

// The first timed row from `i` on, or `count`. Speed: most rows of a recording are untimed, so
// eight rows (96 bytes, twelve words) are tested at once for a timed byte, found at the row
// starts 0, 12, ..., 84: byte 0 or byte 4 of every third word, in turn. Row by row this scan
// took half of elapsed()'s time.
std::size_t next_timed(const sample_row* rows, std::size_t i, std::size_t count) {
  static_assert(sizeof(sample_row) == 12 && offsetof(sample_row, timed) == 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(rows);
  for (; count - i >= 8; i += 8) {
    std::uint64_t w[12];
    std::memcpy(w, bytes + i * sizeof(sample_row), sizeof w);
    if (((w[0] | w[3] | w[6] | w[9]) & byte_in_word(0)) |
        ((w[1] | w[4] | w[7] | w[10]) & byte_in_word(4)))
      break;
  }
  while (i < count && !rows[i].timed) ++i;
  return i;
}

// The clock over the rows so far, and the last timed row it took.
struct elapsed_pass {
  timeline clock;
  std::size_t last = 0;  // the last timed row so far, if any
  bool any = false;
  double last_elapsed = 0;
};

// Takes the timed rows of rows[from, to) into `pass`. With `out`, also writes the elapsed
// seconds of every row from the one after the pass's last timed row up to the last timed row
// here: each untimed row when the timed row after it comes, from the two timed rows around it;
// rows before the first timed row are NaN.
void run_elapsed(const sample_row* rows, std::size_t from, std::size_t to, elapsed_pass& pass,
                 double* out) {
  for (std::size_t i = next_timed(rows, from, to); i < to; i = next_timed(rows, i + 1, to)) {
    const sample_row& row = rows[i];
    advance_timeline(pass.clock, time_of_day({row.hour, row.minute, row.second, row.subsecond}),
                     i + 1);
    const double now = to_seconds(elapsed(pass.clock));
    if (out && !pass.any) {
      std::fill(out, out + i, std::numeric_limits<double>::quiet_NaN());
    } else if (out) {
      spread(out + pass.last, i - pass.last, pass.last_elapsed,
             (now - pass.last_elapsed) / static_cast<double>(i - pass.last));
    }
    if (out) out[i] = now;
    pass.last = i;
    pass.any = true;
    pass.last_elapsed = now;
  }
}

// Below this many rows a second thread costs more than it saves.
constexpr std::size_t rows_for_two_threads = std::size_t{1} << 20;

// Writes one element in every 4 KiB of out[from, to), so that the pages are mapped (and zeroed
// by the system) before the values come: touched in a run of their own they took about half
// as long as when each was first touched by the pass.
void map_pages(double* out, std::size_t from, std::size_t to) {
  constexpr std::size_t per_page = 4096 / sizeof(double);
  for (std::size_t i = from; i < to; i += per_page) out[i] = 0;
}

// The share of the rows that the first of two threads writes: it also runs the clock over them
// first, so it takes fewer.
constexpr double first_share = 0.4;

// The elapsed seconds of every row; see sampledump.elapsed. The timed rows run the recording's
// clock (timeline.h) in order. Speed: most of the time goes into mapping the result's fresh
// pages and reading the rows, so a large array is written by two threads. The first runs the
// clock without writing up to the first timed row from `first_share` of the rows on, while the
// second maps the pages of the rest; then each writes its own part, the second starting from
// the clock's state at that row.
void elapsed_rows(const sample_row* rows, std::size_t count, double* out) {
  elapsed_pass first;
  elapsed_pass second;
  std::size_t split = count;
  if (count >= rows_for_two_threads && std::thread::hardware_concurrency() >= 2)
    split =
        next_timed(rows, static_cast<std::size_t>(static_cast<double>(count) * first_share), count);
  if (split < count) {
    std::promise<elapsed_pass> clock_at_split;
    std::thread other([&, state = clock_at_split.get_future()]() mutable {
      map_pages(out, split + 1, count);
      second = state.get();
      run_elapsed(rows, split + 1, count, second, out);
    });
    elapsed_pass clock;
    run_elapsed(rows, 0, split + 1, clock, nullptr);
    clock_at_split.set_value(clock);
    map_pages(out, 0, split + 1);
    run_elapsed(rows, 0, split + 1, first, out);
    other.join();
  } else {
    run_elapsed(rows, 0, count, first, out);
    second = first;
  }
  const std::size_t written = second.any ? second.last + 1 : 0;
  std::fill(out + written, out + count, std::numeric_limits<double>::quiet_NaN());
}

// sampledump.elapsed.
py::array_t<double> elapsed_of_rows(const py::array_t<sample_row, py::array::c_style>& rows) {
  const py::buffer_info from = rows.request();
  if (from.ndim != 1) throw py::value_error("rows must be a one-dimensional array");
  const auto count = static_cast<std::size_t>(from.size);
  array_buffer<double> buffer;
  resize(buffer, count);
  {
    py::gil_scoped_release unlocked;
    elapsed_rows(static_cast<const sample_row*>(from.ptr), count, buffer.data());
  }
  return owning_array(buffer, count);
}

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
  if (status) raise_os_error(error_number, path_message("Error reading", r.path));
  const std::string name = py::bytes(py::module_::import("os").attr("fsencode")(path));
  std::string text;
  append_overview_json(text, name, *out);
  return py::str(text);
}

}  // namespace
}  // namespace sampledump

PYBIND11_MODULE(_core, m) {
  using namespace sampledump;
  m.doc() = "The compiled part of sampledump; use the sampledump package.";
  PYBIND11_NUMPY_DTYPE(sample_row, timed, hour, minute, second, subsecond, v0, v1, v2);
  m.attr("row_dtype") = py::dtype::of<sample_row>();
  m.attr("__version__") = SAMPLEDUMP_VERSION;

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

  m.def("chunks", &open_chunks, py::arg("path"), py::arg("rows") = 1000000, py::kw_only(),
        py::arg("numbered") = false,
        R"(Iterate over a recording in arrays of at most `rows` rows.

The arrays are those of read(), in order, and concatenated equal read(path). Memory stays
that of one chunk whatever the file's size. With numbered=True each chunk comes as a pair
(first_row, array): first_row is the index in read(path) of the array's first row, counted
from 0. The file is opened and its header checked at the call, raising as read() does; a
read error later raises OSError from the iteration, after the complete chunks before it.)");

  m.def("elapsed", &elapsed_of_rows, py::arg("rows"),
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

  m.def("read_columns", &read_columns, py::arg("path"), py::arg("names"),
        "(count, columns): the count of rows that read() gives and the fields named of them, "
        "as a dict of one array per field, in their own memory; raises as read() does. "
        "sampledump.dask builds its partitions from it.");

  m.def("empty", &empty_array, py::arg("count"), py::arg("dtype"),
        "An uninitialised one-dimensional array of `count` elements of `dtype`, in the memory "
        "that read() gives its rows.");

  m.def("summary_json", &summary_json, py::arg("path"),
        "The overview of a recording as one line of JSON, the text sampledump-info --json "
        "writes; sampledump.summary parses it.");

  m.def("seconds", &seconds_of_day, py::arg("rows"),
        R"(Seconds of day, float64, for an array of rows from read() or chunks().

hour * 3600 + minute * 60 + second + subsecond / 10000 for timed rows, NaN for untimed
rows. The result has the shape of `rows`.)");
}
