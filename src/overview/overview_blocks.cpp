#include "overview/overview_blocks.h"

#include <cstring>
#include <memory>

#include "parallel/carry.h"
#include "parallel/record_pass.h"
#include "record/header.h"

namespace sampledump {
namespace {

// Adds the records `from` to `to` to a started overview, the decoder's state `state` at `from`;
// `from` 0 reads the header first.
int gather_bytes(const input_file& file, std::uint64_t from, std::uint64_t to, decoder_state& state,
                 overview& out, const overview_options& options) {
  input_range range{&file, from, to};
  const auto in = std::make_unique<byte_stream>();
  open_stream(*in, range_source(range), from);
  if (from == 0 && !accept_header(*in)) return -1;
  return gather_overview(*in, state, out, options);
}

// Whether a clock judges every later step as the true one does and numbers and dates its
// samples alike; the steady steps it counted may differ.
bool clocks_met(const timeline& truth, const timeline& own) {
  return same_course(truth, own) && truth.timed == own.timed && truth.first == own.first &&
         truth.next_days == own.next_days &&
         (truth.timed == 0 || truth.last_sample == own.last_sample);
}

// Takes a part's rest, whose first stretch met the true overview `out` (state `state` at its
// end), into it.
void take_rest(overview& out, decoder_state& state, const overview_block_part& part,
               std::size_t most_events) {
  const overview& rest = part.rest;
  if (stray_bytes(out) == 0) out.first_stray = rest.first_stray;
  for (std::size_t kind = 0; kind < 8; ++kind) out.records[kind] += rest.records[kind];
  out.bytes = rest.bytes;
  for (int ch = 0; ch < 3; ++ch) merge_stats(out.channels[ch], rest.channels[ch]);
  for (const clock_fault& e : rest.events) {
    if (out.events.size() >= most_events) break;
    out.events.push_back(e);
  }
  out.step_backs += rest.step_backs;
  out.gaps += rest.gaps;
  if (rest.clock.timed > part.settle_clock.timed) {
    if (out.timed == 0) out.first_time = rest.first_time;
    out.last_time = rest.last_time;
  }
  const std::uint64_t steady = out.clock.steady + (rest.clock.steady - part.settle_clock.steady);
  out.clock = rest.clock;
  out.clock.steady = steady;
  out.samples = rest.samples;
  out.timed = rest.timed;
  carry_state(state, part.state, rest.records);
}

}  // namespace

overview_block_part gather_block_part(const input_file& file, const block_plan& plan, bool first,
                                      std::uint64_t settle, const overview_options& options) {
  overview_block_part part;
  if (first) {
    part.settle_end = plan.end;
    start_overview(part.rest, options);
    part.status = gather_bytes(file, 0, plan.end, part.state, part.rest, options);
    return part;
  }
  // The plan's clock, with the last timed row's number and no usual step yet.
  checkpoint guess{plan.start, plan.first_row, {}, plan.clock.clock};
  std::memcpy(guess.state.offset, plan.offset, sizeof plan.offset);
  if (guess.clock.timed) guess.clock.last_sample = plan.first_row - plan.clock.since_timed + 1;
  auto settled = std::make_unique<overview>();
  start_overview(*settled, options);
  resume_overview(*settled, guess);
  decoder_state& state = part.state;
  state = guess.state;
  part.settle_end = record_start_after(file, plan.start, plan.start + settle, plan.end);
  part.status = gather_bytes(file, plan.start, part.settle_end, state, *settled, options);
  part.settle_clock = settled->clock;
  part.settle_samples = settled->samples;
  start_overview(part.rest, options);
  if (part.status || part.settle_end >= plan.end) return part;
  resume_overview(part.rest, {part.settle_end, settled->samples, state, settled->clock});
  part.status = gather_bytes(file, part.settle_end, plan.end, state, part.rest, options);
  return part;
}

void fold_block_part(overview_block_fold& fold, const input_file& file, const block_plan& plan,
                     bool first, const overview_block_part& part, const overview_options& options) {
  fold.status |= part.status;
  if (fold.status) return;
  if (first) {
    fold.out = part.rest;
    fold.state = part.state;
    return;
  }
  fold.status = gather_bytes(file, plan.start, part.settle_end, fold.state, fold.out, options);
  fold.decoded_again += part.settle_end - plan.start;
  if (fold.status || part.settle_end >= plan.end) return;
  if (clocks_met(fold.out.clock, part.settle_clock) && fold.out.samples == part.settle_samples &&
      !part.rest.cut) {
    take_rest(fold.out, fold.state, part, options.most_events);
    return;
  }
  ++fold.unsettled;
  fold.status = gather_bytes(file, part.settle_end, plan.end, fold.state, fold.out, options);
  fold.decoded_again += plan.end - part.settle_end;
}

}  // namespace sampledump
