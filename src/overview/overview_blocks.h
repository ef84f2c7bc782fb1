// The overview of one recording cut into blocks by byte range (parallel/blocks.h), each block's
// part gathered by a task of its own from its join with what its plan knows of the true state
// there, and the parts folded in order into the figures of overview_file.
//
// A plan knows a block's offsets, its first sample's number, and the clock's timed samples,
// first and last time and days before it, but not the clock's usual step, a running average
// over every step before, nor the fields of the decoder that the offsets are not. So a block's
// part is gathered in two stretches: the first, of `settle` bytes, only to learn the clock there
// by the block's own reckoning; the rest from there on, its figures kept. The fold gathers the
// first stretch again in order with the true overview and state, and where the two clocks then
// agree in everything a later step is judged by, takes the rest's figures as they are. A block
// whose clock has not met the true one, or whose rest the end of the file cuts short, is
// gathered again in order: never wrong, only slower.
#pragma once

#include <cstdint>

#include "overview/overview.h"
#include "parallel/blocks.h"
#include "platform/streams.h"

namespace sampledump {

struct overview_block_part {
  int status = 0;                // not 0: a read failed
  std::uint64_t settle_end = 0;  // where the first stretch ends (the block's end: no rest)
  timeline settle_clock;         // the block's own clock there
  std::uint64_t settle_samples = 0;
  overview rest;        // the figures from settle_end to the block's end, resumed from there
  decoder_state state;  // at the block's end
};

// The part of the live block `plan` of a file of `size` bytes; `first` for block 0, gathered
// from the header on as a whole run, its rest the figures of the whole block.
overview_block_part gather_block_part(const input_file& file, const block_plan& plan, bool first,
                                      std::uint64_t settle, const overview_options& options);

// The fold of the parts in order into the overview of the whole file.
struct overview_block_fold {
  overview out;
  decoder_state state;
  int status = 0;                   // not 0: a read failed
  std::uint64_t decoded_again = 0;  // bytes gathered again in order
  std::size_t unsettled = 0;        // blocks whose clock had not met the true one
};

// Takes the part of the live block `plan`, the first one when `first`, into `fold`, reading
// again from `file` what the part could not know.
void fold_block_part(overview_block_fold& fold, const input_file& file, const block_plan& plan,
                     bool first, const overview_block_part& part, const overview_options& options);

}  // namespace sampledump
