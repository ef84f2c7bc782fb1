/*
 * Renders events as fixed text lines appended to a std::string, so that two event sequences can be
 * compared as plain strings. The three callbacks cast their context to that string without a
 * check, so it has to point to a live std::string. Times go through one shared helper.
 */
#include "told_events.h"

namespace sampledump::testing {

// The time is the reading as a count of ten-thousandths of a second: 08:00:00.0000 on day 1 comes
// out as "1/288000000".
static std::string day_and_time(const dated_reading& t) {
  return std::to_string(t.day) + '/' + std::to_string(time_of_day(t.reading));
}

void tell_run_as_text(void* context, const run_event& e) {
  *static_cast<std::string*>(context) +=
      "run " + std::to_string(e.from_sample) + '-' + std::to_string(e.to_sample) + " peak " +
      std::to_string(e.peak) + '@' + std::to_string(e.peak_sample) + ' ' +
      day_and_time(e.from_time) + ' ' + day_and_time(e.to_time) + '\n';
}

void tell_fault_as_text(void* context, const clock_fault& f) {
  *static_cast<std::string*>(context) += "fault " + std::to_string(f.sample) + ' ' +
                                         std::to_string(static_cast<int>(f.kind)) + ' ' +
                                         std::to_string(f.step) + ' ' + day_and_time(f.time) + '\n';
}

void tell_first_as_text(void* context, const first_timed& f) {
  *static_cast<std::string*>(context) +=
      "first " + std::to_string(f.sample) + ' ' + day_and_time(f.time) + '\n';
}

}  // namespace sampledump::testing
