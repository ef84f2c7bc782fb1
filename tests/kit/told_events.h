// The events a find tells, written out as text one to a line, every field of each: for tests
// and fuzzers that compare two finds' events, in order, byte for byte.
#pragma once

#include <string>

#include "events/events.h"

namespace sampledump::testing {

// run_fn and clock_fault_fn that append each event to the std::string `context`.
void tell_run_as_text(void* context, const run_event& e);
void tell_fault_as_text(void* context, const clock_fault& f);
void tell_first_as_text(void* context, const first_timed& f);

}  // namespace sampledump::testing
