// The export as an HDF5 file: a compound dataset `samples` with exactly the fields of a sample
// row (sinks/sample_row.h, Python's row_dtype), `sample` (uint64) and `elapsed` (float64, NaN
// where there is none), or, for an envelope, a compound dataset `envelope`; chunked, deflated
// on request, and attributes that say where the rows come from. HDF5 writes a file by its
// name: the export gives it the one writer's temporary (platform/writer.h) and commits that.
//
// The writer (export_hdf5.cpp) is the one part linked to the HDF5 library. sampledump-export
// loads it as a module of its own, sampledump-hdf5.so, for --format hdf5 alone, so that CSV
// and TSV never map the library (export_hdf5_load.cpp); Python's module links it
// (export_hdf5_linked.cpp); a build without the library has none (export_hdf5_none.cpp). All
// three give the writer's calls as one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "export/export_envelope.h"
#include "export/export_rows.h"

namespace sampledump {

inline constexpr const char* hdf5_missing =
    "this build has no HDF5 support: install libhdf5-dev and rebuild";

// What the file's root says of its rows.
struct hdf5_attributes {
  std::string source;  // the input's name
  std::uint64_t from_sample = 0;
  std::uint64_t to_sample = 0;
  std::string first_time;  // the range's first timed sample, D/HH:MM:SS.ffff, or empty
  std::string date;        // --date's, or empty
  std::uint64_t envelope = 0;
};

// The version of the file's layout, in the attribute format_version.
inline constexpr std::uint64_t hdf5_format_version = 1;

struct hdf5_table;

// The writer's calls. A module from another build is refused: `layout` must be this build's.
struct hdf5_calls {
  std::uint64_t layout;
  // Creates the file at `path` (over what is there) with the datasets for rows, or for an
  // envelope's columns; null with `error` set when it cannot.
  hdf5_table* (*create)(const std::string& path, bool envelope, bool compress, std::string& error);
  // Appends rows, or envelope columns; false with `error` set when the library fails.
  bool (*append_rows)(hdf5_table& t, const export_row* rows, std::size_t count, std::string& error);
  bool (*append_columns)(hdf5_table& t, const envelope_row* rows, std::size_t count,
                         std::string& error);
  // Writes the attributes and closes the file; false with `error` set when that fails. The
  // table is gone after it, as after discard.
  bool (*close)(hdf5_table* t, const hdf5_attributes& a, std::string& error);
  void (*discard)(hdf5_table* t);
};

// What a table of calls must say in `layout`: the calls' version and the sizes of what they
// pass, so that a stale module is not called.
inline constexpr std::uint64_t hdf5_calls_layout =
    std::uint64_t{1} << 48 | std::uint64_t{sizeof(export_row)} << 32 |
    std::uint64_t{sizeof(envelope_row)} << 16 | sizeof(hdf5_attributes);

// The module's one exported function, by this name.
inline constexpr const char* hdf5_calls_function = "sampledump_hdf5_calls";
using hdf5_calls_getter = const hdf5_calls* (*)();

// The writer's calls, the module loaded on the first call; null with `error` set to what
// a person reads when this build or this installation cannot write HDF5.
const hdf5_calls* hdf5_writer(std::string& error);

// Whether this build writes HDF5 (loading the writer to tell).
inline bool hdf5_supported() {
  std::string error;
  return hdf5_writer(error) != nullptr;
}

struct hdf5_table_deleter {
  const hdf5_calls* calls = nullptr;
  void operator()(hdf5_table* t) const { calls->discard(t); }
};
using hdf5_file = std::unique_ptr<hdf5_table, hdf5_table_deleter>;

// The calls as export_file.cpp makes them, on a table the writer has created.
inline hdf5_file create_hdf5(const std::string& path, bool envelope, bool compress,
                             std::string& error) {
  const hdf5_calls* calls = hdf5_writer(error);
  if (!calls) return nullptr;
  return hdf5_file(calls->create(path, envelope, compress, error), hdf5_table_deleter{calls});
}
inline bool append_hdf5_rows(hdf5_file& t, const export_row* rows, std::size_t count,
                             std::string& error) {
  return t.get_deleter().calls->append_rows(*t, rows, count, error);
}
inline bool append_hdf5_columns(hdf5_file& t, const envelope_row* rows, std::size_t count,
                                std::string& error) {
  return t.get_deleter().calls->append_columns(*t, rows, count, error);
}
inline bool close_hdf5(hdf5_file t, const hdf5_attributes& a, std::string& error) {
  const hdf5_calls* calls = t.get_deleter().calls;
  return calls->close(t.release(), a, error);
}

}  // namespace sampledump
