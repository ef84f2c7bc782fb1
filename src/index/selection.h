// The figures of a selection of samples [from, to], exact and quick whatever its length: the
// sums and sums of squares between two checkpoints from the index's sums at each, the minimum
// and maximum over whole blocks from the envelope's finest level, the timed samples from the
// clock at each checkpoint and the first timed sample of each block, and the samples at either
// end, outside those, decoded again (index/stretch.h). At most two ends a few thousand samples
// long are decoded, and one more sample when the last timed sample lies before the last end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/recording_index.h"
#include "index/stretch.h"

namespace sampledump {

struct selection {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  // The samples after checkpoint `low` up to checkpoint `high` come from the index's sums.
  bool middle = false;
  std::size_t low = 0;
  std::size_t high = 0;
  // The finest level's whole blocks [first_block, end_block) give the minimum and maximum.
  std::uint64_t first_block = 0;
  std::uint64_t end_block = 0;
  // With a middle, the first end is [from, left_end] and the last [right_start, to], each maybe
  // empty.
  std::uint64_t left_end = 0;
  std::uint64_t right_start = 0;
  // The samples to decode again: [edge_from[k], edge_to[k]] for k below `edges`.
  int edges = 0;
  std::uint64_t edge_from[2] = {};
  std::uint64_t edge_to[2] = {};
  // What the ends gave so far.
  std::uint64_t timed = 0;
  channel_stats channels[3];
  timed_mark first_time;  // sample 0: none found yet
  timed_mark last_time;
};

// Plans the figures of samples [from, to] (clipped to the recording); returns the ends to
// decode again.
int start_selection(const recording_index& rec, selection& sel, std::uint64_t from,
                    std::uint64_t to);

// Takes the figures of end `k`, decoded in `s` one sample a column (start_stretch over exactly
// that end); false when the stretch does not hold it so.
bool take_edge(const recording_index& rec, selection& sel, int k, const stretch& s);

// After the ends: the sample that is the selection's last timed one when no end holds it, to be
// decoded on its own for take_last_timed; 0 when none is wanted. Fills in the first timed one
// from the blocks' marks when no end holds it.
std::uint64_t finish_edges(const recording_index& rec, selection& sel);

// Takes the last timed sample, decoded on its own in `s`.
void take_last_timed(selection& sel, const stretch& s);

// The figures as a range overview for append_range_json (overview_json.h): samples, timed
// samples, the first and last timed, and the channels. The clock's anomalies are not gathered.
void selection_overview(const recording_index& rec, const selection& sel, overview& out);

}  // namespace sampledump
