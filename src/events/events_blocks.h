// The find of one recording cut into blocks by byte range (parallel/blocks.h), as the overview's
// blocks are gathered (overview/overview_blocks.h): each block's part found by a task of its
// own from its join, with the offsets and sample numbers of its plan and its clock guessed from
// the plan, in two stretches; the fold finds the first stretch again in order with the true
// find, and where the two then agree in everything that decides a later event (the offsets,
// the run open, the clock's course, the latest time) tells the rest's events as they are. A
// block where they do not agree is found again in order: never wrong, only slower.
#pragma once

#include <cstdint>
#include <vector>

#include "events/events.h"
#include "parallel/blocks.h"
#include "platform/streams.h"

namespace sampledump {

struct event_block_part {
  int status = 0;                // not 0: a read failed
  std::uint64_t settle_end = 0;  // where the first stretch ends (the block's end: no rest)
  event_carry settle_carry;      // the block's own find there
  event_counts settle_counts;
  decoder_state settle_state;
  event_carry end_carry;  // and at the block's end
  event_counts end_counts;
  decoder_state end_state;
  std::vector<run_event> runs;  // those of the rest (of the whole block, for the first)
  std::vector<clock_fault> faults;
};

// The part of the live block `plan`, the first one when `first`, found from the header on;
// only `options`' runs and clock are taken.
event_block_part find_block_part(const input_file& file, const block_plan& plan, bool first,
                                 std::uint64_t settle, const event_options& options);

// The fold of the parts in order, telling the events to `options`' functions: those it finds
// itself, but not a part's own events, which stand as they are where `took_own` says so (a
// part that carries its events is told them too).
struct event_block_fold {
  gatherer_ptr truth;
  event_counts counts;
  decoder_state state;
  int status = 0;
  std::uint64_t decoded_again = 0;
  std::size_t unsettled = 0;
  bool took_own = false;  // the last part's own events stand: it settled, or it is the first
};

void fold_event_part(event_block_fold& fold, const input_file& file, const block_plan& plan,
                     bool first, const event_block_part& part, const event_options& options);

// Ends the fold: the run open at the file's end is told.
void finish_event_fold(event_block_fold& fold);

}  // namespace sampledump
