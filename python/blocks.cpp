// One recording in blocks by byte range (src/parallel/blocks.h), for sampledump.dask: a block's
// summary, the plans folded from them in order, and each block's rows and elapsed seconds from
// its plan. Summaries and plans are tuples of ints, small and picklable, so that they travel
// between a cluster's workers; each worker reads only its own bytes of the file.
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bindings.h"
#include "overview/overview_blocks.h"
#include "overview/overview_json.h"
#include "parallel/blocks.h"
#include "parallel/pass_options.h"
#include "record/format.h"

namespace sampledump {

block_plan plan_of(const py::tuple& t) {
  if (t.size() != 16) throw py::value_error("not a block's plan");
  block_plan p;
  p.first_row = t[0].cast<std::uint64_t>();
  p.rows = t[1].cast<std::uint64_t>();
  p.live = t[2].cast<bool>();
  p.start = t[3].cast<std::uint64_t>();
  p.end = t[4].cast<std::uint64_t>();
  for (int i = 0; i < 3; ++i) p.offset[i] = t[5 + i].cast<std::int8_t>();
  stretch_clock& c = p.clock;
  c.clock.timed = t[8].cast<std::uint64_t>();
  c.clock.first = t[9].cast<time_units>();
  c.clock.last = t[10].cast<time_units>();
  c.clock.next_days = t[11].cast<std::int64_t>();
  c.since_timed = t[12].cast<std::uint64_t>();
  c.timed_after = t[13].cast<bool>();
  c.to_timed = t[14].cast<std::uint64_t>();
  c.after_elapsed = t[15].cast<time_units>();
  return p;
}

// The first stretch of a block's part: half the block, at most what the pass settles a chunk in.
std::uint64_t settle_bytes(const block_plan& p) {
  return std::clamp<std::uint64_t>((p.end - p.start) / 2, 1, parallel_options{}.settle_bytes);
}

// Opens `path` as a regular file of at least `size` bytes, the size its blocks were planned on.
void open_planned(recording& r, const py::object& path, std::uint64_t size) {
  open_recording(r, path);
  const long long now = input_size(*r.file);
  if (now < 0) raise_value_error(r.path, "blocks need a regular file");
  if (static_cast<std::uint64_t>(now) < size)
    raise_value_error(r.path, "the file is shorter than when its blocks were planned");
}

block_plan live_plan(const py::tuple& plan) {
  const block_plan p = plan_of(plan);
  if (!p.live) throw py::value_error("a block with no records of its own has no part");
  return p;
}

std::vector<block_plan> live_plans(const std::vector<py::tuple>& plans, std::size_t parts) {
  std::vector<block_plan> live;
  for (const py::tuple& t : plans)
    if (block_plan p = plan_of(t); p.live) live.push_back(p);
  if (live.size() != parts) throw py::value_error("a part for each block with records");
  return live;
}

namespace {

py::tuple summary_tuple(const block_summary& s) {
  return py::make_tuple(s.joined, s.start, s.end, s.rows, s.offsets_read, s.offset[0], s.offset[1],
                        s.offset[2], s.timed, s.first_time, s.last_time, s.first_timed_row,
                        s.last_timed_row, s.next_days, s.cut_short);
}

block_summary summary_of(const py::tuple& t) {
  if (t.size() != 15) throw py::value_error("not a block's summary");
  block_summary s;
  s.joined = t[0].cast<bool>();
  s.start = t[1].cast<std::uint64_t>();
  s.end = t[2].cast<std::uint64_t>();
  s.rows = t[3].cast<std::uint64_t>();
  s.offsets_read = t[4].cast<bool>();
  for (int i = 0; i < 3; ++i) s.offset[i] = t[5 + i].cast<std::int8_t>();
  s.timed = t[8].cast<std::uint64_t>();
  s.first_time = t[9].cast<time_units>();
  s.last_time = t[10].cast<time_units>();
  s.first_timed_row = t[11].cast<std::uint64_t>();
  s.last_timed_row = t[12].cast<std::uint64_t>();
  s.next_days = t[13].cast<std::int64_t>();
  s.cut_short = t[14].cast<bool>();
  return s;
}

// A plan starts with its first row's number and its rows, which the Python side reads.
py::tuple plan_tuple(const block_plan& p) {
  const stretch_clock& c = p.clock;
  return py::make_tuple(p.first_row, p.rows, p.live, p.start, p.end, p.offset[0], p.offset[1],
                        p.offset[2], c.clock.timed, c.clock.first, c.clock.last, c.clock.next_days,
                        c.since_timed, c.timed_after, c.to_timed, c.after_elapsed);
}

std::uint64_t checked_block_size(long long block_size) {
  if (block_size < 1) throw py::value_error("blocksize must be at least 1 byte");
  return static_cast<std::uint64_t>(block_size);
}

// sampledump._core.block_count: the blocks a recording of `size` bytes is cut into.
std::uint64_t count_blocks(std::uint64_t size, long long block_size) {
  return block_count(size, checked_block_size(block_size));
}

// sampledump._core.block_summary: the light walk of block k of the first `size` bytes of the
// file, the size that sampledump.dask.read saw, so that every block's task cuts the same file.
py::tuple summarize(const py::object& path, std::uint64_t size, long long block_size,
                    std::uint64_t k) {
  const std::uint64_t bytes = checked_block_size(block_size);
  recording r;
  open_planned(r, path, size);
  parallel_options options;
  set_chunk_size(options, bytes);
  block_summary s;
  int error_number = 0;
  {
    py::gil_scoped_release unlocked;
    errno = 0;
    s = summarize_block(*r.file, size, sizeof header_magic, bytes, k, options.join_bound);
    error_number = errno;
  }
  if (s.failed) raise_os_error(error_number, r.filename);
  return summary_tuple(s);
}

py::list plans(const std::vector<py::tuple>& summaries) {
  std::vector<block_summary> blocks;
  for (const py::tuple& t : summaries) blocks.push_back(summary_of(t));
  py::list result;
  for (const block_plan& p : plan_blocks(blocks)) result.append(plan_tuple(p));
  return result;
}

// A recording opened at a block's start, its stream ending at the block's end, with the
// offsets in force there.
struct block_recording {
  recording r;
  input_range range;
  block_recording(const py::object& path, const block_plan& p) {
    open_recording(r, path);
    range = {r.file.get(), p.start, p.live ? p.end : p.start};
    r.in = std::make_unique<byte_stream>();
    open_stream(*r.in, range_source(range), p.start);
    std::memcpy(r.state.offset, p.offset, sizeof p.offset);
  }
  block_recording(const block_recording&) = delete;
  block_recording& operator=(const block_recording&) = delete;
};

// The rows decoded must be those the walk counted: a walk and the record loop that disagreed
// would give every later block the wrong row numbers.
void check_rows(const block_recording& b, const block_plan& p, std::size_t rows) {
  if (rows != p.rows)
    raise_value_error(b.r.path, "a block gave " + std::to_string(rows) + " rows where its walk " +
                                    "counted " + std::to_string(p.rows));
}

py::array block_rows(const py::object& path, const py::tuple& plan) {
  const block_plan p = plan_of(plan);
  block_recording b(path, p);
  py::array rows = read_rows(b.r);
  check_rows(b, p, static_cast<std::size_t>(rows.size()));
  return rows;
}

py::tuple block_fields(const py::object& path, const py::tuple& plan,
                       const std::vector<std::string>& names) {
  const block_plan p = plan_of(plan);
  block_recording b(path, p);
  py::tuple result = read_fields(b.r, names);
  check_rows(b, p, result[0].cast<std::size_t>());
  return result;
}

py::array_t<double> block_elapsed(const row_array& rows, const py::tuple& plan) {
  const block_plan p = plan_of(plan);
  return per_row_seconds(rows, [&p](const sample_row* from, std::size_t count, double* out) {
    elapsed_of_stretch(from, count, p.clock, out);
  });
}

// Every field of an overview but the envelope and the first stretch, which a block's part has
// none of, packed or unpacked in one order.
template <typename Overview, typename Each>
void overview_fields(Overview& o, Each each) {
  each(o.bytes);
  each(o.records);
  each(o.first_stray);
  each(o.cut);
  each(o.cut_tag);
  each(o.cut_offset);
  each(o.samples);
  each(o.timed);
  each(o.channels);
  each(o.clock);
  each(o.first_time);
  each(o.last_time);
  each(o.step_backs);
  each(o.gaps);
}

template <typename Part, typename Each>
void part_fields(Part& p, Each each) {
  each(p.status);
  each(p.settle_end);
  each(p.settle_clock);
  each(p.settle_samples);
  each(p.state);
  overview_fields(p.rest, each);
}

py::bytes pack(const overview_block_part& part) {
  std::string out;
  part_fields(part, [&out](const auto& field) { put(out, field); });
  put_all(out, part.rest.events);
  return py::bytes(out);
}

void unpack(const py::bytes& packed, overview_block_part& part) {
  const std::string_view bytes = packed;
  unpacker in{bytes};
  part_fields(part, [&in](auto& field) { in.take(field); });
  in.take_all(part.rest.events);
}

// sampledump._core.block_overview: the overview's part of the live block of `plan`.
py::bytes block_overview(const py::object& path, std::uint64_t size, const py::tuple& plan) {
  const block_plan p = live_plan(plan);
  overview_block_part part;
  on_planned_file(path, size, [&](const input_file& file) {
    part = gather_block_part(file, p, p.start == sizeof header_magic, settle_bytes(p), {});
    return part.status;
  });
  return pack(part);
}

// sampledump._core.fold_block_overviews: the parts of the live blocks of `plans`, in order,
// folded into the text of summary_json for the whole file.
py::str fold_overviews(const py::object& path, std::uint64_t size,
                       const std::vector<py::tuple>& plans, const std::vector<py::bytes>& parts) {
  const std::vector<block_plan> live = live_plans(plans, parts.size());
  std::vector<overview_block_part> unpacked(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) unpack(parts[i], unpacked[i]);
  const auto fold = std::make_unique<overview_block_fold>();
  on_planned_file(path, size, [&](const input_file& file) {
    for (std::size_t i = 0; i < live.size() && fold->status == 0; ++i)
      fold_block_part(*fold, file, live[i], i == 0, unpacked[i], {});
    return fold->status;
  });
  std::string text;
  append_overview_json(text, file_name(path), fold->out);
  return text_of(text);
}

}  // namespace

void register_blocks(py::module_& m) {
  m.def("block_count", &count_blocks, py::arg("size"), py::arg("blocksize"),
        "The blocks of `blocksize` bytes that a recording of `size` bytes is cut into, at least "
        "one.");
  m.def("block_summary", &summarize, py::arg("path"), py::arg("size"), py::arg("blocksize"),
        py::arg("block"),
        "A tuple of ints: what the walk of the record chain over block `block` of the file's "
        "first `size` bytes finds, from its join to the next block's that is found: its rows, "
        "last offsets and timed rows.");
  m.def("plan_blocks", &plans, py::arg("summaries"),
        "Every block's summary, in order, folded into a plan for each: a tuple of ints that "
        "starts (first_row, rows), the number of its first row in read(path) and its rows, "
        "with where its bytes lie, the offsets and the clock there.");
  m.def("block_rows", &block_rows, py::arg("path"), py::arg("plan"),
        "The rows of read(path) that the block of `plan` holds.");
  m.def("block_fields", &block_fields, py::arg("path"), py::arg("plan"), py::arg("names"),
        "(count, columns) of the block of `plan`, as read_columns gives them for a file.");
  m.def("block_elapsed", &block_elapsed, py::arg("rows"), py::arg("plan"),
        "elapsed() of read(path) for the rows of the block of `plan`, from them alone.");
  m.def("block_overview", &block_overview, py::arg("path"), py::arg("size"), py::arg("plan"),
        "The overview's part of the block of `plan` (one with rows of its own), as bytes.");
  m.def("fold_block_overviews", &fold_overviews, py::arg("path"), py::arg("size"), py::arg("plans"),
        py::arg("parts"),
        "summary_json of the file's first `size` bytes, from every block's plan and the parts "
        "of those with rows of their own, in order.");
}

}  // namespace sampledump
