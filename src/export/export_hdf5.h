// The export as an HDF5 file: a compound dataset `samples` with exactly the fields of a sample
// row (sinks/sample_row.h, Python's row_dtype), `sample` (uint64) and `elapsed` (float64, NaN
// where there is none), or, for an envelope, a compound dataset `envelope`; chunked, deflated
// on request, and attributes that say where the rows come from. HDF5 writes a file by its
// name: the export gives it the one writer's temporary (platform/writer.h) and commits that.
//
// A build without the HDF5 library has the same calls, which fail with hdf5_missing.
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

// Whether this build writes HDF5.
bool hdf5_supported();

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
struct hdf5_table_deleter {
  void operator()(hdf5_table* t) const;
};
using hdf5_file = std::unique_ptr<hdf5_table, hdf5_table_deleter>;

// Creates the file at `path` (over what is there) with the datasets for rows, or for an
// envelope's columns; null with `error` set when it cannot.
hdf5_file create_hdf5(const std::string& path, bool envelope, bool compress, std::string& error);

// Appends rows, or envelope columns; false with `error` set when the library fails.
bool append_hdf5_rows(hdf5_table& t, const export_row* rows, std::size_t count, std::string& error);
bool append_hdf5_columns(hdf5_table& t, const envelope_row* rows, std::size_t count,
                         std::string& error);

// Writes the attributes and closes the file; false with `error` set when that fails.
bool close_hdf5(hdf5_file t, const hdf5_attributes& a, std::string& error);

}  // namespace sampledump
