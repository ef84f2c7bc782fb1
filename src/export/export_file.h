// The export of a recording's range to a file or standard output: the rows decoded by the one
// record loop (sinks/row_sink.h), the range resolved as they go past (time/row_range.h), the
// clock's elapsed seconds and days (export_rows.h), then a table as text (export_text.h), as an
// envelope (export_envelope.h; a whole recording's straight from the record loop, on threads:
// export_envelope_pass.h) or as HDF5 (export_hdf5.h), written through the one writer
// (platform/writer.h). CSV's and TSV's rows may be turned into text on threads
// (export_parallel.h), the same bytes. Memory stays the same whatever the range's length, but
// for the untimed rows between two timed rows, held until the later one gives them their
// elapsed seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_text.h"
#include "parallel/record_pass.h"
#include "time/address.h"

namespace sampledump {

enum class export_format : std::uint8_t { csv, tsv, hdf5 };

// The format a name's extension asks for: .csv, .tsv, .h5 or .hdf5; false for another.
bool format_of_name(std::string_view name, export_format& format);

struct export_request {
  std::string input;
  bool dash_is_standard_input = true;  // "-" is standard input
  std::string output;                  // "-" is standard output, for CSV and TSV
  export_format format = export_format::csv;
  std::vector<export_column> columns;  // empty: default_columns
  std::string date;                    // "YYYY-MM-DD", or empty
  bool start_given = false;
  bool end_given = false;
  address start;
  address end;
  std::uint64_t envelope = 0;  // samples per row of the envelope; 0 for every sample
  bool compress = false;       // HDF5's deflate
  bool force = false;
  bool signals = true;  // the writer's handlers (none inside Python)
  // The envelope of a whole regular file is gathered on these threads (parallel/record_pass.h).
  parallel_options parallel;
  // CSV's and TSV's rows formatted on this many threads (export_parallel.h); 1: on the
  // calling thread alone. `block_rows` the rows of a block there, 0 for the default: small
  // ones for tests.
  unsigned threads = 1;
  std::size_t block_rows = 0;
};

// 0 done; 1 the input could not be read or holds no such range, or the output could not be
// written; 2 a refused request or output, with nothing written. The message names the file.
struct export_outcome {
  int status = 0;
  std::string message;
  std::string note;  // what a person should know of a range that was written
};

export_outcome export_recording(const export_request& request);

// The threads of a text table's rows (export_request::threads) for the threads asked for
// (`options.threads`; 0 for the default): those asked for, else two thirds of the cores. Speed:
// about ten workers keep up with the thread that decodes; on 15 cores that other work shared,
// 15 of them made the export half again as slow as 10 (docs/performance.md).
unsigned text_threads(const parallel_options& options);

}  // namespace sampledump
