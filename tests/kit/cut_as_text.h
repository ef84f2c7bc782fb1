// A cut written out as text: its status and message, each piece's report and the piece's bytes,
// for tests and fuzzers that compare two cuts byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "parallel/record_pass.h"

namespace sampledump::testing {

// Cuts samples `from` to `to` (UINT64_MAX: to the end) of the recording at `path` into a file
// beside it, on `parallel`'s threads, and removes the piece again.
std::string cut_as_text(const std::string& path, std::uint64_t from, std::uint64_t to,
                        const parallel_options& parallel);

}  // namespace sampledump::testing
