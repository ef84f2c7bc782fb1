// Fuzz target: the event sink against the plain model of runs and clock faults
// (tests/events_model.h), over the reference decoder's lines.
//
// The input is the whole file, header included; its last three bytes also choose the query:
// the channel, the condition and its values, the hysteresis, the least length, and the size
// of the pieces that a second pass reads it in. Any difference from the model prints both and
// aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "events/events.h"
#include "events_model.h"
#include "io_kit.h"

namespace {

using sampledump::clock_fault;
using sampledump::run_event;
using sampledump::run_query;
using sampledump::testing::bytes;

struct found {
  std::vector<run_event> runs;
  std::vector<clock_fault> faults;
  sampledump::event_counts counts;
  sampledump::events_status status;
};

found find(sampledump::byte_source source, const run_query& query) {
  found f;
  sampledump::event_options options;
  options.runs = &query;
  options.clock = true;
  options.context = &f;
  options.on_run = [](void* context, const run_event& e) {
    static_cast<found*>(context)->runs.push_back(e);
  };
  options.on_clock_fault = [](void* context, const clock_fault& c) {
    static_cast<found*>(context)->faults.push_back(c);
  };
  f.status = sampledump::find_events(source, options, f.counts);
  return f;
}

// The query that the input's last bytes choose.
run_query query_of(const std::uint8_t* data, std::size_t size) {
  const auto byte = [&](std::size_t back) { return size > back ? data[size - 1 - back] : 0; };
  run_query q;
  q.channel = byte(0) % 3;
  q.condition = static_cast<sampledump::run_condition>(byte(0) / 3 % 3);
  q.threshold = static_cast<std::int8_t>(byte(1)) * 2;  // -256 to 254, as the values
  q.low = q.threshold;
  q.high = q.low + byte(2) % 64;
  q.hysteresis = byte(2) / 64 * 7;
  q.least_samples = 1 + byte(0) / 9 % 4;
  return q;
}

void fail(const char* what, const std::string& difference, const run_query& q) {
  std::fprintf(stderr,
               "%s: %s\nquery: channel %d, condition %d, threshold %d, %d:%d, "
               "hysteresis %d, least %llu\n",
               what, difference.c_str(), q.channel, static_cast<int>(q.condition), q.threshold,
               q.low, q.high, q.hysteresis, static_cast<unsigned long long>(q.least_samples));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes file(data, data + size);
  const run_query query = query_of(data, size);
  const sampledump::testing::model_events want = sampledump::testing::model_events_of(file, &query);
  sampledump::testing::memory_range range{file.data(), file.size()};
  const found whole = find(sampledump::testing::memory_source(range), query);
  const std::size_t chunk = 1 + (size > 2 ? data[size - 3] : 0) % 16;
  sampledump::testing::piece_source source{&file, chunk};
  const found pieces = find(sampledump::testing::pieces(source), query);
  for (const found* f : {&whole, &pieces}) {
    const char* what = f == &whole ? "whole" : "in pieces";
    if (!want.recording) {
      if (f->status != sampledump::events_status::not_a_recording)
        fail(what, "a file that is no recording was read", query);
      continue;
    }
    if (f->status != sampledump::events_status::complete) fail(what, "not read to its end", query);
    if (f->counts.samples != want.samples) fail(what, "another number of samples", query);
    if (const std::string d = sampledump::testing::compare_events(f->runs, want.runs); !d.empty())
      fail(what, d, query);
    if (const std::string d = sampledump::testing::compare_faults(f->faults, want.faults);
        !d.empty())
      fail(what, d, query);
  }
  return 0;
}
