// What the module's bindings share: an open recording past its header, the tool's messages as
// Python exceptions, and memory from the platform layer handed to numpy arrays. Each binding
// file registers its functions on the module (module.cpp).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/platform.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "sinks/sample_row.h"
#include "time/resolve.h"
#include "time/row_range.h"

namespace sampledump {

namespace py = pybind11;

void register_rows(py::module_& m);
void register_time(py::module_& m);
void register_summary(py::module_& m);
void register_range(py::module_& m);
void register_cut(py::module_& m);
void register_find(py::module_& m);
void register_export(py::module_& m);
void register_spectrum(py::module_& m);
void register_blocks(py::module_& m);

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
  py::str path;         // as given, decoded as os.fsdecode does, for the messages
  py::object filename;  // os.fspath of the path, for an OSError's filename
  std::unique_ptr<input_file, file_closer> file;
  std::unique_ptr<byte_stream> in = std::make_unique<byte_stream>();  // 128 KiB block
  decoder_state state;
  bool ended = false;  // the last rows are out, or a read failed
};

// Opens the file named `name` (file_name) and runs `read(file)` on it with the GIL released;
// false when it could not be opened. `error_number` is then errno of the open, else errno after
// the read.
template <typename Read>
bool read_file_unlocked(const std::string& name, int& error_number, Read read) {
  py::gil_scoped_release unlocked;
  input_file file;
  errno = 0;
  const bool opened = open_input(file, name.c_str());
  error_number = errno;
  if (opened) {
    errno = 0;
    read(file);
    error_number = errno;
    close_input(file);
  }
  return opened;
}

// A path (str, bytes or os.PathLike) as the messages name it: os.fsdecode of it, so that any
// bytes of a name survive, with a NUL written "\0".
py::str display_name(const py::object& path);

// The bytes of a path, as the file system takes them (os.fsencode); a path that holds a NUL,
// which no file's name can, raises ValueError.
std::string file_name(const py::object& path);

// Text from the core, which may hold the bytes of a path: decoded as os.fsdecode does.
py::str text_of(const std::string& bytes);

// Every error from reading a recording names it first, "<path>: <message>", so that a failure
// among many files (a Dask partition's, say) tells which file it was.
py::str path_message(const py::str& path, const std::string& message);

// Raises the OSError subclass that Python gives `error_number` (FileNotFoundError for ENOENT,
// PermissionError for EACCES, IsADirectoryError for EISDIR, ...; EIO for none), as Python's
// own open() does: `errno`, `strerror` (os.strerror's unless `what` is given) and `filename`
// (os.fspath of the path) set, printed "[Errno N] strerror: 'filename'".
[[noreturn]] void raise_os_error(int error_number, const py::object& filename,
                                 const char* what = nullptr);
[[noreturn]] void raise_os_error(int error_number, const py::object& filename, const py::str& what);

// Raises ValueError with path_message as its text.
[[noreturn]] void raise_value_error(const py::str& path, const std::string& message);

// The address in `text`; raises ValueError with the grammar's message, after `path` if any.
address parse_address_argument(const std::string& text, const py::object& path);

// Opens `path` (str, bytes or os.PathLike) and checks the header, raising as the tool reports.
void open_recording(recording& r, const py::object& path);

// The rows of an open recording from where it stands to its end, in one array, as read() gives
// them; raises as read() does (rows.cpp).
py::array read_rows(recording& r);

// (count, columns): the count of those rows and the fields named of them, a dict of one array
// per field, decoded a block at a time so that no whole rows are kept (rows.cpp).
py::tuple read_fields(recording& r, const std::vector<std::string>& names);

// A range of rows given by a start and an end address, resolved as the rows go past (range.cpp).
struct row_range {
  bool active = false;  // an address was given; without one every row is in the range
  range_resolver resolver;
};

// Reads the addresses (None: the first or the last sample) and starts resolving; a malformed
// address raises ValueError with the grammar's message, after `path` unless it is None.
void start_range(row_range& g, const std::optional<std::string>& start,
                 const std::optional<std::string>& end, const py::object& path);

// Gives the resolver the next `count` rows, in file order, stopping once the range is known;
// returns those of them in the range so far.
kept_rows advance_range(row_range& g, const sample_row* rows, std::size_t count);

// The samples still to read up to an end given as a sample number; the largest count when the
// end is a time, or none, or passed.
std::uint64_t samples_to_end(const row_range& g);

// The range once the rows have all been given or it is known: raises ValueError with the
// resolver's message, after `path` unless it is None; warns with its note (a start in a gap),
// as a UserWarning that points `stacklevel` Python frames up: 1 the frame that called into the
// module (an iterator's for loop), 2 its caller (the user's call of a Python wrapper).
range_result finish_range(const row_range& g, const py::object& path, int stacklevel);

// Warns with `message` as a UserWarning that points `stacklevel` Python frames up.
void warn(const py::str& message, int stacklevel);

// sampledump.locate over a file: (first_row, stop_row), from the overview's pass up to where the
// range is known; raises as locate() does, and warns `stacklevel` frames up (finish_range).
py::tuple locate_file(const py::object& path, const std::optional<std::string>& start,
                      const std::optional<std::string>& end, int stacklevel);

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

// A one-dimensional array of rows from read(), as the functions over rows take it.
using row_array = py::array_t<sample_row, py::array::c_style>;

// A float64 for each of `rows`, written by `write(rows, count, out)` with the interpreter lock
// released, in memory from the platform layer, as read()'s rows are; raises ValueError for
// rows of more than one dimension.
template <typename Write>
py::array_t<double> per_row_seconds(const row_array& rows, Write write) {
  const py::buffer_info from = rows.request();
  if (from.ndim != 1) throw py::value_error("rows must be a one-dimensional array");
  const auto count = static_cast<std::size_t>(from.size);
  array_buffer<double> buffer;
  resize(buffer, count);
  {
    py::gil_scoped_release unlocked;
    write(static_cast<const sample_row*>(from.ptr), count, buffer.data());
  }
  return owning_array(buffer, count);
}

// One recording in blocks by byte range (blocks.cpp).
struct block_plan;
// A block's plan from its tuple, as plan_blocks gives them.
block_plan plan_of(const py::tuple& t);
// The first stretch of a block's part: half the block, at most what the pass settles a chunk in.
std::uint64_t settle_bytes(const block_plan& p);
// Opens `path` as a regular file of at least `size` bytes, the size its blocks were planned on.
void open_planned(recording& r, const py::object& path, std::uint64_t size);
// The plan of a block with records of its own, which a part is gathered for.
block_plan live_plan(const py::tuple& plan);
// The plans of the blocks with records of their own, one for each of `parts` parts.
std::vector<block_plan> live_plans(const std::vector<py::tuple>& plans, std::size_t parts);

// Runs `work(file)` on `path` opened as its blocks were planned (open_planned), with the GIL
// released; raises OSError when it returns not 0.
template <typename Work>
void on_planned_file(const py::object& path, std::uint64_t size, Work work) {
  recording r;
  open_planned(r, path, size);
  int status = 0;
  int error_number = 0;
  {
    py::gil_scoped_release unlocked;
    errno = 0;
    status = work(*r.file);
    error_number = errno;
  }
  if (status) raise_os_error(error_number, r.filename);
}

// A block's part as bytes (blocks.cpp), for the task that folds the parts: its fields one by
// one, each as its bytes lie in memory.
template <typename T>
void put(std::string& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
void put_all(std::string& out, const std::vector<T>& items) {
  put(out, std::uint64_t{items.size()});
  for (const T& item : items) put(out, item);
}

struct unpacker {
  std::string_view bytes;
  template <typename T>
  void take(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes.size() < sizeof value) throw py::value_error("not a block's part");
    std::memcpy(&value, bytes.data(), sizeof value);
    bytes.remove_prefix(sizeof value);
  }
  template <typename T>
  void take_all(std::vector<T>& items) {
    std::uint64_t count = 0;
    take(count);
    if (count > bytes.size() / sizeof(T)) throw py::value_error("not a block's part");
    items.resize(static_cast<std::size_t>(count));
    for (T& item : items) take(item);
  }
};

}  // namespace sampledump
