/*
 * Finds the events of a recording block by block and joins the results into one true find.
 * find_block_part reads one block with a gatherer of its own, starting from guessed state, and
 * keeps the events along with snapshots at the settling point and at the block's end.
 * fold_event_part then takes the parts in file order, the first one first because it creates the
 * true gatherer, and either adopts a part's later events or decodes the bytes again.
 * finish_event_fold comes last and closes the run still open.
 */
#include "events/events_blocks.h"

#include <cstring>
#include <memory>

#include "parallel/carry.h"
#include "parallel/record_pass.h"
#include "record/header.h"

namespace sampledump {
namespace {

void keep_run(void* part, const run_event& e) {
  static_cast<event_block_part*>(part)->runs.push_back(e);
}
void keep_fault(void* part, const clock_fault& f) {
  static_cast<event_block_part*>(part)->faults.push_back(f);
}

// Finds the records `from` to `to` with `g`, the decoder's state `state` at `from`; `from` 0
// reads the header first.
int find_bytes(const input_file& file, std::uint64_t from, std::uint64_t to, event_gatherer& g,
               decoder_state& state) {
  input_range range{&file, from, to};
  const auto in = std::make_unique<byte_stream>();
  open_stream(*in, range_source(range), from);
  if (from == 0 && !accept_header(*in)) return -1;
  return gather_events(g, *in, state);
}

bool same_time(const dated_reading& a, const dated_reading& b) {
  return a.day == b.day && time_of_day(a.reading) == time_of_day(b.reading);
}

// Whether a block's own find, at the end of its first stretch, agrees with the true one there
// in everything that decides a later event and its numbers.
bool finds_agree(const event_carry& truth, const decoder_state& true_state,
                 const event_counts& true_counts, const event_block_part& part) {
  const event_carry& own = part.settle_carry;
  const timeline &a = truth.clock, &b = own.clock;
  // The steady count and the record counts are not compared: the fold corrects them by
  // differences, so a wrong start in them does no harm.
  if (!same_course(a, b) || a.timed != b.timed || a.first != b.first ||
      a.next_days != b.next_days || (a.timed && a.last_sample != b.last_sample))
    return false;
  if (true_counts.samples != part.settle_counts.samples ||
      std::memcmp(true_state.offset, part.settle_state.offset, sizeof true_state.offset) != 0 ||
      !same_time(truth.latest, own.latest) || truth.run_open != own.run_open)
    return false;
  // With no run open on either side, the run fields decide nothing later.
  if (!truth.run_open) return true;
  const run_event &t = truth.run, &o = own.run;
  return t.from_sample == o.from_sample && t.peak == o.peak && t.peak_sample == o.peak_sample &&
         truth.extremity == own.extremity && same_time(t.from_time, o.from_time);
}

}  // namespace

event_block_part find_block_part(const input_file& file, const block_plan& plan, bool first,
                                 std::uint64_t settle, const event_options& options) {
  event_block_part part;
  event_options mine;
  mine.runs = options.runs;
  mine.clock = options.clock;
  mine.on_run = keep_run;
  mine.on_clock_fault = keep_fault;
  mine.context = &part;
  event_counts counts;
  const gatherer_ptr g = start_gatherer(mine, counts);
  decoder_state state;
  if (first) {
    part.settle_end = plan.end;
    part.status = find_bytes(file, 0, plan.end, *g, state);
  } else {
    // The plan's offsets, sample numbers and clock, with no usual step yet and no run open.
    std::memcpy(state.offset, plan.offset, sizeof plan.offset);
    counts.samples = plan.first_row;
    event_carry guess;
    guess.clock = plan.clock.clock;
    // Samples count from 1 and since_timed includes the timed sample itself: with 1000 samples
    // before the block, 1 gives sample 1000 and 3 gives 998.
    if (guess.clock.timed) guess.clock.last_sample = plan.first_row - plan.clock.since_timed + 1;
    resume_gatherer(*g, guess);
    part.settle_end = record_start_after(file, plan.start, plan.start + settle, plan.end);
    part.status = find_bytes(file, plan.start, part.settle_end, *g, state);
    // Taken before the rest is read, as the same gatherer and counts go on; the fold subtracts
    // these values from those at the end.
    part.settle_carry = carry_of(*g);
    part.settle_counts = counts;
    part.settle_state = state;
    // The fold tells the first stretch's events itself, so keeping them would tell them twice. A
    // run still open here stays in the gatherer and is told with the rest.
    part.runs.clear();
    part.faults.clear();
    if (part.status == 0 && part.settle_end < plan.end)
      part.status = find_bytes(file, part.settle_end, plan.end, *g, state);
  }
  // The gatherer is not finished, since an open run may go on into the next block.
  part.end_carry = carry_of(*g);
  part.end_counts = counts;
  part.end_state = state;
  return part;
}

void fold_event_part(event_block_fold& fold, const input_file& file, const block_plan& plan,
                     bool first, const event_block_part& part, const event_options& options) {
  fold.status |= part.status;
  fold.took_own = false;
  if (fold.status) return;
  const auto tell = [&options](const event_block_part& p) {
    for (const clock_fault& f : p.faults)
      if (options.on_clock_fault) options.on_clock_fault(options.context, f);
    for (const run_event& e : p.runs)
      if (options.on_run) options.on_run(options.context, e);
  };
  if (first) {
    fold.truth = start_gatherer(options, fold.counts);
    tell(part);
    resume_gatherer(*fold.truth, part.end_carry);
    // The true gatherer counts into fold.counts, so the fold must stay where it is in memory while
    // the gatherer lives.
    fold.counts = part.end_counts;
    fold.state = part.end_state;
    fold.took_own = true;
    return;
  }
  fold.status = find_bytes(file, plan.start, part.settle_end, *fold.truth, fold.state);
  fold.decoded_again += part.settle_end - plan.start;
  if (fold.status || part.settle_end >= plan.end) return;
  const event_carry truth = carry_of(*fold.truth);
  // A part whose last record was cut by the file's end is not adopted, even if the finds agree.
  if (!part.end_carry.cut && finds_agree(truth, fold.state, fold.counts, part)) {
    tell(part);
    event_carry end = part.end_carry;
    // Only the growth since the settling point is taken: with 500 in the true find and 20 and 90
    // in the part, the result is 570.
    end.clock.steady = truth.clock.steady + (end.clock.steady - part.settle_carry.clock.steady);
    for (std::size_t k = 0; k < 8; ++k)
      end.records[k] = truth.records[k] + (end.records[k] - part.settle_carry.records[k]);
    std::uint64_t records[8];
    for (std::size_t k = 0; k < 8; ++k)
      records[k] = part.end_carry.records[k] - part.settle_carry.records[k];
    carry_state(fold.state, part.end_state, records);
    resume_gatherer(*fold.truth, end);
    const event_counts &own = part.end_counts, &settled = part.settle_counts;
    // Sample numbers are already the recording's, so they replace the count. The other counts
    // include the first stretch, which the true find has counted, so only the difference is added.
    fold.counts.samples = own.samples;
    fold.counts.runs += own.runs - settled.runs;
    fold.counts.step_backs += own.step_backs - settled.step_backs;
    fold.counts.gaps += own.gaps - settled.gaps;
    fold.took_own = true;
    return;
  }
  ++fold.unsettled;
  // The true find goes on from the settling point with its own state, and the part's events are
  // dropped.
  fold.status = find_bytes(file, part.settle_end, plan.end, *fold.truth, fold.state);
  fold.decoded_again += plan.end - part.settle_end;
}

void finish_event_fold(event_block_fold& fold) {
  // After a failure the open run is not told, as its end is unknown; truth is null if no first
  // part was folded.
  if (fold.truth && fold.status == 0) finish_gatherer(*fold.truth);
}

}  // namespace sampledump
