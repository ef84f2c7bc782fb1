// The envelope of a whole recording as the export gathers it (export/export_envelope_pass.h),
// written out as text, for tests and fuzzers that compare it with a model or with one thread's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "parallel/record_pass.h"

namespace sampledump::testing {

struct envelope_text {
  int status = -2;   // envelope_of_recording's; -2 when the file could not be opened or read
  std::string rows;  // as TSV, without the header
  std::uint64_t samples = 0;
  std::string first_time;  // the clock's first timed sample, as the HDF5 attribute gives it
  std::size_t chunks = 0;  // the chunks the pass made (1: the one-thread loop)
};

// The envelope of `width` samples a row of the recording at `path`, on `parallel`'s threads.
envelope_text envelope_as_text(const std::string& path, std::uint64_t width,
                               const parallel_options& parallel);

}  // namespace sampledump::testing
