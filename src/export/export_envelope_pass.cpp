#include "export/export_envelope_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "export/export_envelope_sink.h"
#include "record/format.h"

namespace sampledump {
namespace {

// The most rows a chunk gathers before the fold takes them, by default: a chunk of narrow rows
// is kept small enough that its pieces, about 150 bytes a row, take little memory; but no
// smaller than least_chunk_bytes, where the chunk's walks and reads would cost more than it.
constexpr std::uint64_t rows_per_chunk = 4096;
constexpr std::uint64_t least_chunk_bytes = 64 * 1024;
// The fewest bytes a sample takes in the file: an a record.
constexpr std::uint64_t least_sample_bytes = 4;

struct fold_context {
  export_envelope* e;
  export_clock* c;
  envelope_output out;
};

bool fold_and_take(void* context, envelope_part& part) {
  const fold_context& f = *static_cast<fold_context*>(context);
  fold_envelope_part(*f.e, *f.c, part, *f.out.rows);
  return f.out.take(f.out.context);
}

struct chunk_result {
  int status = 0;
  int error = 0;
  envelope_part part;
};

// The recording on the parallel pass; false, with nothing done, where the pass does not take
// it: one chunk, a record cut short at the end that a chunk cannot rebuild, or a failed walk,
// which the one-thread loop then reports.
bool envelope_on_threads(const input_file& file, std::uint64_t size, export_envelope& e,
                         export_clock& c, const parallel_options& parallel, envelope_output out,
                         std::uint64_t& samples, int& status, envelope_pass_report* report) {
  const unsigned threads = thread_count(parallel);
  parallel_options chunked = parallel;
  const std::uint64_t records = size - sizeof header_magic;
  if (!chunked.chunk_size && threads > 1 && records >= 2 * least_chunk) {
    const std::uint64_t even = (records + threads - 1) / threads;
    const std::uint64_t most_rows = std::min<std::uint64_t>(e.width, size) * rows_per_chunk;
    chunked.chunk_size =
        std::min(even, std::max(least_sample_bytes * most_rows, least_chunk_bytes));
  }
  chunk_plan plan = plan_chunks(file, sizeof header_magic, size, chunked);
  // A record that the end of the file cuts short keeps fields of the records before it: the
  // last chunk goes back until it holds what they wrote.
  while (plan.chunks() > 1 && !end_is_known(file, plan.starts[plan.chunks() - 1], size))
    plan.starts.erase(plan.starts.end() - 2);
  const std::size_t count = plan.chunks();
  if (count < 2) return false;
  std::vector<chunk_entry> entries;
  if (!entries_at_chunks(file, plan, threads, entries)) return false;
  if (report) report->chunks = count;

  const auto run = [&](std::size_t k, std::uint64_t from, std::uint64_t to) {
    chunk_result r;
    input_range range{&file, from, to};
    // Speed: one input block a thread, kept for its next chunk.
    thread_local const std::unique_ptr<byte_stream> in(new byte_stream);
    open_stream(*in, range_source(range), from);
    decoder_state state;
    std::memcpy(state.offset, entries[k].offsets.offset, sizeof state.offset);
    r.part.first_number = entries[k].samples_before + 1;
    // Speed and memory: the pieces in one block, the rows the walk's count says it holds.
    r.part.pieces.reserve(static_cast<std::size_t>(entries[k].samples / e.width + 2));
    r.status = gather_envelope_part(*in, state, e.width, r.part);
    r.error = errno;
    // The walk and the loop follow one chain: a count that differs says the file changed.
    if (r.status == 0 && r.part.samples != entries[k].samples) {
      r.status = -1;
      r.error = EIO;
    }
    return r;
  };
  status = 0;
  int error = 0;
  const auto fold = [&](std::size_t, chunk_result&& r) {
    if (status) return;
    if (r.status) {
      status = r.status;
      error = r.error;
      return;
    }
    fold_envelope_part(e, c, r.part, *out.rows);
    if (!out.take(out.context)) status = 1;
  };
  // One chunk a thread and one more wait for the fold, with their pieces.
  run_chunks<chunk_result>(plan, threads, run, fold, std::size_t{threads} + 1);
  samples = entries.back().samples_before + entries.back().samples;
  errno = error;
  return true;
}

}  // namespace

int envelope_of_recording(const input_file& file, byte_stream& in, decoder_state& state,
                          export_envelope& e, export_clock& c, const parallel_options& parallel,
                          envelope_output out, std::uint64_t& samples,
                          envelope_pass_report* report) {
  if (report) *report = {};
  const long long size = input_size(file);
  if (size > 0 && !file.standard_input && (thread_count(parallel) > 1 || parallel.chunk_size)) {
    int status = 0;
    if (envelope_on_threads(file, static_cast<std::uint64_t>(size), e, c, parallel, out, samples,
                            status, report))
      return status;
  }
  fold_context f{&e, &c, out};
  envelope_part part;
  const int status = gather_envelope_part(in, state, e.width, part, {fold_and_take, &f});
  samples = part.first_number - 1 + part.samples;
  return status;
}

}  // namespace sampledump
