// Micro-benchmarks of the hot paths: the line writers alone, the record loop over a generated
// recording held in memory, its output thrown away, and the overview of the same recordings.
// Run build/bench/bench/micro_bench.
#include <benchmark/benchmark.h>

#include <vector>

#include "io_kit.h"
#include "overview/overview.h"
#include "sinks/sample_line.h"

namespace sampledump {
namespace {

// Room for a few thousand lines, reused from the start when full.
constexpr std::size_t buffer_size = 64 * 1024;

// A state whose samples and time change from line to line, as in a recording.
void vary(decoder_state& state, unsigned i) {
  state.sample[0] = static_cast<std::int8_t>(i);
  state.sample[1] = static_cast<std::int8_t>(i * 7);
  state.sample[2] = static_cast<std::int8_t>(i * 13);
  state.second = static_cast<std::uint8_t>(i % 60);
  state.subsecond = i % 10000;
}

// Writes lines with `put_line` into a reused buffer.
template <char* (*put_line)(char*, decoder_state)>
void lines(benchmark::State& bench) {
  std::vector<char> buffer(buffer_size + line_room);
  decoder_state state;
  state.offset[1] = -3;
  unsigned i = 0;
  char* at = buffer.data();
  for (auto _ : bench) {
    vary(state, i++);
    at = put_line(at, state);
    if (at > buffer.data() + buffer_size) at = buffer.data();
    benchmark::DoNotOptimize(at);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(lines<print_untimed_line>)->Name("untimed_line");
BENCHMARK(lines<print_timed_line>)->Name("timed_line");

// Counts the bytes handed over and drops them.
int discard(void* context, const char*, std::size_t size) {
  *static_cast<std::size_t*>(context) += size;
  return 0;
}

// dump_recording over a recording in memory, output discarded.
void record_loop(benchmark::State& bench, const char* profile) {
  const testing::bytes file = testing::generate_recording(profile, 1, 8 << 20);
  if (file.empty()) {
    bench.SkipWithError("the generator has no such profile");
    return;
  }
  static byte_stream in;
  static line_sink out;
  std::size_t written = 0;
  for (auto _ : bench) {
    testing::memory_range range{file.data(), file.size()};
    open_stream(in, testing::memory_source(range));
    open_sink(out, discard, &written);
    benchmark::DoNotOptimize(dump_recording(in, out, "bench"));
    flush_sink(out);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * file.size()));
  bench.counters["out_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(record_loop, mix, "mix")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(record_loop, timed, "timed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(record_loop, random, "random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(record_loop, faulty, "faulty")->Unit(benchmark::kMillisecond);

// overview_file over a recording in memory, with no envelope.
void overview_loop(benchmark::State& bench, const char* profile) {
  const testing::bytes file = testing::generate_recording(profile, 1, 8 << 20);
  if (file.empty()) {
    bench.SkipWithError("the generator has no such profile");
    return;
  }
  overview o;
  for (auto _ : bench) {
    testing::memory_range range{file.data(), file.size()};
    benchmark::DoNotOptimize(overview_file(testing::memory_source(range), o));
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * file.size()));
}
BENCHMARK_CAPTURE(overview_loop, mix, "mix")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(overview_loop, timed, "timed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(overview_loop, random, "random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(overview_loop, noisy, "noisy")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(overview_loop, realistic, "realistic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(overview_loop, faulty, "faulty")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sampledump

BENCHMARK_MAIN();
