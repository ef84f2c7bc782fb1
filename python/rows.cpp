// The rows: read(), chunks(), read_columns() and empty(), each a recording (or a range of it)
// decoded by the tool's own record loop (row_sink.h) into numpy arrays of sample rows, one row
// per line the tool prints. This layer grows the row buffers, turns failures into Python exceptions
// with the tool's messages, and releases the interpreter lock while it reads and decodes.
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bindings.h"
#include "parallel/pass_options.h"
#include "parallel/record_pass.h"
#include "record/format.h"
#include "sinks/row_sink.h"

namespace sampledump {
namespace {

// read() starts with this many rows and doubles the buffer while the file goes on.
constexpr std::size_t first_read_rows = 64 * 1024;

// read_columns decodes this many rows at a time into a buffer that the caches hold.
constexpr std::size_t column_block_rows = 16 * 1024;

using row_buffer = array_buffer<sample_row>;

// Decodes into the free part of `out` until it is full or the stream ends. Raises OSError with
// "<path>: Error reading" when a read fails; the rows decoded before it are not returned.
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
  if (status) raise_os_error(error_number, r.filename);
}

// Decodes the range's rows into the free part of `out` until it is full or the range or the
// stream ends. The rows before the range are decoded into the same free part and dropped; an
// end given as a sample number is not read past, and reading stops once the range is known.
void fill_range(recording& r, row_range& g, row_sink& out) {
  if (!g.active) return fill(r, out);
  const std::size_t room = out.capacity;
  while (!r.ended && out.len < room) {
    const std::size_t before = out.len;
    out.capacity = before + static_cast<std::size_t>(
                                std::min<std::uint64_t>(room - before, samples_to_end(g)));
    fill(r, out);
    out.capacity = room;
    {
      py::gil_scoped_release unlocked;
      sample_row* fresh = out.rows + before;
      const kept_rows kept = advance_range(g, fresh, out.len - before);
      std::memmove(fresh, fresh + kept.first, (kept.stop - kept.first) * sizeof(sample_row));
      out.len = before + (kept.stop - kept.first);
    }
    if (range_known(g.resolver)) {
      r.ended = true;
      r.file.reset();
    }
  }
}

// The rows of a whole regular file over the parallel pass: each chunk decoded on its own into
// a buffer of its own, from the offsets in force at its start (a timed row's time is its A
// record's alone), and the buffers joined in order. False, with nothing done, where the pass
// does not take the file: one chunk, or a record cut short at its end that a chunk cannot
// rebuild; a read error fails the whole read as on one thread.
bool read_on_threads(const input_file& file, std::uint64_t size, const parallel_options& parallel,
                     row_buffer& buffer, std::size_t& rows, int& status) {
  const chunk_plan plan = plan_chunks(file, sizeof header_magic, size, parallel);
  const std::size_t count = plan.chunks();
  if (count < 2 || !end_is_known(file, plan.starts[count - 1], size)) return false;
  const unsigned threads = thread_count(parallel);
  const std::vector<chunk_offsets> offsets = offsets_at_chunks(file, plan, threads);
  // Speed: each part grows as read()'s buffer does, without copying or clearing.
  std::vector<row_buffer> parts(count);
  std::vector<std::size_t> lengths(count, 0);
  std::vector<int> statuses(count, 0);
  for_each_index(count, threads, [&](std::size_t k) {
    input_range range{&file, plan.starts[k], plan.starts[k + 1]};
    const auto in = std::make_unique<byte_stream>();
    open_stream(*in, range_source(range), plan.starts[k]);
    decoder_state state;
    std::memcpy(state.offset, offsets[k].offset, sizeof state.offset);
    row_sink out;
    for (std::size_t wanted = first_read_rows; statuses[k] == 0; wanted = 2 * out.capacity) {
      out.capacity = resize(parts[k], wanted);
      out.rows = parts[k].data();
      statuses[k] = fill_rows(*in, state, out);
      if (out.len < out.capacity) break;
    }
    lengths[k] = out.len;
  });
  rows = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (statuses[k]) {
      status = statuses[k];
      return true;
    }
    rows += lengths[k];
  }
  // The first part becomes the array, grown in place where the platform can.
  resize(parts[0], rows);
  std::size_t at = lengths[0];
  for (std::size_t k = 1; k < count; ++k) {
    std::memcpy(parts[0].data() + at, parts[k].data(), lengths[k] * sizeof(sample_row));
    at += lengths[k];
    free_block(parts[k].memory);
    parts[k].memory = {};
  }
  free_block(buffer.memory);
  buffer.memory = parts[0].memory;
  parts[0].memory = {};
  status = 0;
  return true;
}

// sampledump.read: the whole recording, or the range, in one array.
py::array read_all(const py::object& path, const std::optional<std::string>& start,
                   const std::optional<std::string>& end, unsigned threads,
                   std::uint64_t chunk_size) {
  row_range g;
  start_range(g, start, end, path);
  recording r;
  open_recording(r, path);
  row_buffer buffer;
  const long long size = input_size(*r.file);
  if (!g.active && size >= 0 && threads != 1) {
    parallel_options parallel;
    parallel.threads = threads;
    if (chunk_size) set_chunk_size(parallel, chunk_size);
    std::size_t rows = 0;
    int status = 0;
    int error_number = 0;
    bool taken;
    {
      py::gil_scoped_release unlocked;
      errno = 0;
      taken = read_on_threads(*r.file, static_cast<std::uint64_t>(size), parallel, buffer, rows,
                              status);
      error_number = errno;
    }
    if (taken) {
      if (status) raise_os_error(error_number, r.filename);
      return owning_array(buffer, rows);
    }
  }
  row_sink out;
  for (std::size_t wanted = first_read_rows; !r.ended; wanted = 2 * out.capacity) {
    out.capacity = resize(buffer, wanted);
    out.rows = buffer.data();
    fill_range(r, g, out);
  }
  if (g.active) finish_range(g, r.path, 2);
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
  recording r;
  open_recording(r, path);
  return read_fields(r, names);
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
  row_range range;
  std::size_t rows;
  bool numbered;               // each chunk comes as (first_row, array)
  std::uint64_t next_row = 0;  // the number of the next chunk's first row in read(path)
  bool finished = false;       // the range has been checked at the end
};

// The next chunk of at most `rows` rows; StopIteration after the last. Its buffer grows as its
// rows come, as read()'s does, so a chunk holds no more memory than its rows need (a chunk of
// 2**31 rows from a small file, say).
py::object next_chunk(chunk_reader& c) {
  if (c.finished) throw py::stop_iteration();
  row_buffer buffer;
  row_sink out{nullptr, 0, 0};
  for (std::size_t wanted = std::min(c.rows, first_read_rows); !c.r.ended && out.len < c.rows;
       wanted = std::min(c.rows, 2 * out.capacity)) {
    out.capacity = std::min(c.rows, resize(buffer, wanted));
    out.rows = buffer.data();
    fill_range(c.r, c.range, out);
  }
  if (c.r.ended) {
    c.finished = true;
    // Called by the caller's for loop itself: the warning points at that loop.
    if (c.range.active) finish_range(c.range, c.r.path, 1);
  }
  if (out.len == 0) throw py::stop_iteration();
  // The first chunk of a range starts at the range's first row.
  if (c.next_row == 0 && c.range.active) c.next_row = c.range.resolver.from - 1;
  const std::uint64_t first_row = c.next_row;
  c.next_row += out.len;
  py::array chunk = owning_array(buffer, out.len);
  if (!c.numbered) return chunk;
  return py::make_tuple(first_row, std::move(chunk));
}

// sampledump.chunks: opens the recording now, so a bad path or header raises at the call.
std::unique_ptr<chunk_reader> open_chunks(const py::object& path, long long rows,
                                          const std::optional<std::string>& start,
                                          const std::optional<std::string>& end, bool numbered) {
  if (rows < 1) throw py::value_error("rows must be at least 1");
  auto reader = std::make_unique<chunk_reader>();
  reader->rows = static_cast<std::size_t>(rows);
  reader->numbered = numbered;
  start_range(reader->range, start, end, path);
  open_recording(reader->r, path);
  return reader;
}

}  // namespace

py::array read_rows(recording& r) {
  row_buffer buffer;
  row_sink out;
  for (std::size_t wanted = first_read_rows; !r.ended; wanted = 2 * out.capacity) {
    out.capacity = resize(buffer, wanted);
    out.rows = buffer.data();
    fill(r, out);
  }
  return owning_array(buffer, out.len);
}

py::tuple read_fields(recording& r, const std::vector<std::string>& names) {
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

void register_rows(py::module_& m) {
  py::class_<chunk_reader>(m, "ChunkIterator",
                           "Iterator over a recording's rows in arrays of at most `rows` rows.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &next_chunk);

  m.def("read", &read_all, py::arg("path"), py::arg("start") = py::none(),
        py::arg("end") = py::none(), py::arg("threads") = 1, py::arg("chunk_size") = 0,
        "sampledump.read of arguments it has checked: an address is text. A whole regular "
        "file is read on `threads` threads (0: the cores there are), split every chunk_size "
        "bytes where that is given (for tests).");

  m.def("chunks", &open_chunks, py::arg("path"), py::arg("rows") = 1000000,
        py::arg("start") = py::none(), py::arg("end") = py::none(), py::kw_only(),
        py::arg("numbered") = false,
        "sampledump.chunks of arguments it has checked: an address is text.");

  m.def("read_columns", &read_columns, py::arg("path"), py::arg("names"),
        "(count, columns): the count of rows that read() gives and the fields named of them, "
        "as a dict of one array per field, in their own memory; raises as read() does. "
        "sampledump.dask builds its partitions from it.");

  m.def("empty", &empty_array, py::arg("count"), py::arg("dtype"),
        "An uninitialised one-dimensional array of `count` elements of `dtype`, in the memory "
        "that read() gives its rows.");
}

}  // namespace sampledump
