// One recording split into blocks by byte range, for tasks that run apart from each other (a
// cluster's workers), each reading only its own bytes at the path.
//
// Block k's bytes start at k * block_size (block 0 at the first record). Three steps:
//   summarize_block(k)  a light walk of the record chain from the block's join to the next
//                       block's join that is found: its rows, its last offsets, its first and
//                       last timed rows with the steps into the next day between them;
//   plan_blocks         the summaries folded in order into each block's true start: its first
//                       row's number, the offsets in force, the clock before it and the timed
//                       rows on either side of it;
//   decoding            each block from its start to its end with the offsets of its plan
//                       (the row loop), and its elapsed seconds from its plan's clock.
// A block whose walks do not join (or join at or before the block before's join) is no block
// of its own: the block before it runs on through it. So is a last block whose final record the
// end of the file cuts short before any whole A record of its own, since that record keeps the
// time and the samples of the state before it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/streams.h"
#include "time/row_clock.h"
#include "time/timeline.h"

namespace sampledump {

// What the walk of one block finds: what the block after it needs.
struct block_summary {
  bool joined = false;      // the block has a start of its own
  bool failed = false;      // a read failed
  std::uint64_t start = 0;  // its join (block 0: the first record)
  std::uint64_t end = 0;    // the next block's join that was found, or the file's size
  std::uint64_t rows = 0;
  bool offsets_read = false;  // a C record, the last one's offsets `offset`
  std::int8_t offset[3] = {0, 0, 0};
  // Its whole A records: how many, the first's and the last's time of day and row in the block,
  // and the steps into the next day between them.
  std::uint64_t timed = 0;
  time_units first_time = 0;
  time_units last_time = 0;
  std::uint64_t first_timed_row = 0;
  std::uint64_t last_timed_row = 0;
  std::int64_t next_days = 0;
  bool cut_short = false;  // the end of the file cuts its last record short
};

// Walks block `k` of a file of `size` bytes cut every `block_size` bytes, the walks of a join
// bounded by `bound` bytes; `first` is the first record's start (past the header).
block_summary summarize_block(const input_file& file, std::uint64_t size, std::uint64_t first,
                              std::uint64_t block_size, std::uint64_t k, std::size_t bound);

// The blocks a file is cut into: at least one.
std::uint64_t block_count(std::uint64_t size, std::uint64_t block_size);

// Where a block's decoding starts, and what it needs to know there.
struct block_plan {
  bool live = false;  // false: the block before runs through it, and it has no rows
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t first_row = 0;  // the number of its first row in the whole recording, from 0
  std::uint64_t rows = 0;
  std::int8_t offset[3] = {0, 0, 0};
  stretch_clock clock;
};

// The summaries of every block, in order, folded into their plans.
std::vector<block_plan> plan_blocks(const std::vector<block_summary>& blocks);

}  // namespace sampledump
