// A plain model of the events of a recording, for the event sink's tests and its fuzz target:
// the samples as the reference decoder prints them, parsed back from its text, then the runs
// and the clock's faults found one sample at a time, the obvious way.
#pragma once

#include <string>
#include <vector>

#include "events.h"
#include "io_kit.h"

namespace sampledump::testing {

struct model_events {
  bool recording = false;  // the header was "KM01"
  std::uint64_t samples = 0;
  std::vector<run_event> runs;
  std::vector<clock_fault> faults;
};

// The events of a whole file: the runs of `query` when there is one, and every clock fault.
model_events model_events_of(const bytes& file, const run_query* query);

// The first difference between the events found and the model's, or "" when there is none.
std::string compare_events(const std::vector<run_event>& got, const std::vector<run_event>& want);
std::string compare_faults(const std::vector<clock_fault>& got,
                           const std::vector<clock_fault>& want);

}  // namespace sampledump::testing
