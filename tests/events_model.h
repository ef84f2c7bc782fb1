// A plain model of the events of a recording, for the event sink's tests and its fuzz target:
// the samples as the reference decoder prints them, parsed back from its text, then the runs
// and the clock's faults found one sample at a time, the obvious way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "events/events.h"
#include "io_kit.h"

namespace sampledump::testing {

struct model_events {
  bool recording = false;  // the header was "KM01"
  std::uint64_t samples = 0;
  std::vector<run_event> runs;
  std::vector<clock_fault> faults;
};

// The events of a whole file: the runs of `query` when there is one, and every clock fault;
// or of its samples `from` to `to` (1-based, both included), as if they were the whole file,
// with their times and days the file's, and the faults at those samples but for the step into
// their first timed one.
model_events model_events_of(const bytes& file, const run_query* query, std::uint64_t from = 1,
                             std::uint64_t to = UINT64_MAX);

// The first difference between the events found and the model's, or "" when there is none.
std::string compare_events(const std::vector<run_event>& got, const std::vector<run_event>& want);
std::string compare_faults(const std::vector<clock_fault>& got,
                           const std::vector<clock_fault>& want);

}  // namespace sampledump::testing
