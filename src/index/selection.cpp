/*
 * Works out the sums, extremes and timed samples of a range while decoding as little of it as it
 * can. start_selection splits the range into a middle already summed up by checkpoints and finest
 * blocks, and at most two edges to decode. Each decoded edge goes through take_edge once;
 * finish_edges then adds the middle and may ask for one more sample, for take_last_timed, before
 * selection_overview writes the result out. The selection keeps positions in the checkpoints and
 * the finest level, so they hold only until a newly fed piece thins the one or folds the other.
 */
#include "index/selection.h"

#include <algorithm>

namespace sampledump {

// A checkpoint's figures include the sample it is numbered by, so the difference of two covers the
// samples after the low one up to and including the high one.
static bool in_middle(const recording_index& rec, const selection& sel, std::uint64_t n) {
  return sel.middle && n > rec.checkpoints[sel.low].samples &&
         n <= rec.checkpoints[sel.high].samples;
}

// Blocks 31 to 69 at shift 7 hold samples 3969 to 8960.
static bool in_blocks(const recording_index& rec, const selection& sel, std::uint64_t n) {
  const int shift = rec.pyramid.levels[0].shift;
  return n > (sel.first_block << shift) && n <= (sel.end_block << shift);
}

static void one_edge(selection& sel, std::uint64_t from, std::uint64_t to) {
  sel.edge_from[sel.edges] = from;
  sel.edge_to[sel.edges] = to;
  ++sel.edges;
}

// The whole selection decoded again: it is no longer than two checkpoints' or blocks' spans.
static int all_decoded(selection& sel) {
  // With no middle and no blocks, take_edge counts each sample into all the figures and
  // finish_edges adds nothing.
  sel.middle = false;
  sel.first_block = sel.end_block = 0;
  sel.edges = 0;
  one_edge(sel, sel.from, sel.to);
  return sel.edges;
}

// Returns the number of edges to decode. 0 means an empty range, or one whose ends fall exactly on
// the boundaries, which still needs finish_edges for its figures.
int start_selection(const recording_index& rec, selection& sel, std::uint64_t from,
                    std::uint64_t to) {
  sel = {};
  sel.from = std::max<std::uint64_t>(from, 1);
  sel.to = std::min(to, sample_count(rec));
  if (sel.from > sel.to) return 0;
  const std::vector<checkpoint>& points = rec.checkpoints;
  // If no checkpoint lies at or after from - 1, low ends up past high, so middle is false and low
  // is never used as an index.
  const auto low =
      std::lower_bound(points.begin(), points.end(), sel.from - 1,
                       [](const checkpoint& c, std::uint64_t n) { return c.samples < n; });
  const auto high =
      std::upper_bound(points.begin(), points.end(), sel.to,
                       [](std::uint64_t n, const checkpoint& c) { return n < c.samples; });
  sel.low = static_cast<std::size_t>(low - points.begin());
  sel.high = static_cast<std::size_t>(high - points.begin()) - 1;  // the first has no samples
  const int shift = rec.pyramid.levels[0].shift;
  const std::uint64_t size = std::uint64_t{1} << shift;
  // Rounded up to the first block wholly inside the range; end_block is rounded down and leaves
  // out the open block. With 128-sample blocks, checkpoints at 0, 4096 and 8192 and the range 3900
  // to 9000, the blocks are 31 to 69, left_end is max(4096, 3968) and right_start is min(8192,
  // 8960) + 1, so the edges are 3900 to 4096 and 8193 to 9000.
  sel.first_block = (sel.from - 1 + size - 1) >> shift;
  sel.end_block = std::min<std::uint64_t>(sel.to >> shift, rec.pyramid.levels[0].min[0].size());
  sel.middle = sel.low < sel.high;
  if (!sel.middle || sel.first_block >= sel.end_block) return all_decoded(sel);
  sel.left_end = std::max(points[sel.low].samples, sel.first_block << shift);
  sel.right_start = std::min(points[sel.high].samples, sel.end_block << shift) + 1;
  // Nothing is left between the edges, or they would overlap and count samples twice.
  if (sel.left_end + 1 >= sel.right_start) return all_decoded(sel);
  if (sel.from <= sel.left_end) one_edge(sel, sel.from, sel.left_end);
  if (sel.right_start <= sel.to) one_edge(sel, sel.right_start, sel.to);
  return sel.edges;
}

static void note_timed(selection& sel, const timed_mark& mark) {
  if (!sel.first_time.sample || mark.sample < sel.first_time.sample) sel.first_time = mark;
  if (mark.sample > sel.last_time.sample) sel.last_time = mark;
}

// Needs one column per sample, starting at the edge's first; otherwise returns false with the
// selection unchanged. Taking the same edge twice would double its sums.
bool take_edge(const recording_index& rec, selection& sel, int k, const stretch& s) {
  const column_envelope& env = s.decoded.envelope;
  const std::uint64_t from = sel.edge_from[k];
  const std::uint64_t to = sel.edge_to[k];
  if (env.width != 1 || env.from != from || env.columns.size() < to - from + 1) return false;
  for (std::uint64_t n = from; n <= to; ++n) {
    const sample_column& c = env.columns[static_cast<std::size_t>(n - from)];
    const bool timed = c.first_time.sample == n;
    // An edge reaches to the further of checkpoint and block boundary, so part of it may lie in
    // the middle; adding those sums here would count them again in take_middle.
    if (!in_middle(rec, sel, n)) {
      for (int ch = 0; ch < 3; ++ch) {
        sel.channels[ch].sum += c.channels[ch].sum;
        sel.channels[ch].squares += c.channels[ch].squares;
      }
      sel.timed += timed;
    }
    if (!in_blocks(rec, sel, n))
      for (int ch = 0; ch < 3; ++ch) {
        sel.channels[ch].min = std::min(sel.channels[ch].min, c.channels[ch].min);
        sel.channels[ch].max = std::max(sel.channels[ch].max, c.channels[ch].max);
      }
    if (timed) note_timed(sel, c.first_time);
  }
  return true;
}

// The figures between the ends: sums and timed samples between the checkpoints, minimum and
// maximum over the whole blocks.
static void take_middle(const recording_index& rec, selection& sel) {
  if (!sel.middle) return;
  const checkpoint_sums& low = rec.sums[sel.low];
  const checkpoint_sums& high = rec.sums[sel.high];
  for (int ch = 0; ch < 3; ++ch) {
    sel.channels[ch].sum += high.channels[ch].sum - low.channels[ch].sum;
    sel.channels[ch].squares += high.channels[ch].squares - low.channels[ch].squares;
  }
  sel.timed += rec.checkpoints[sel.high].clock.timed - rec.checkpoints[sel.low].clock.timed;
  const envelope_level& finest = rec.pyramid.levels[0];
  for (int ch = 0; ch < 3; ++ch) {
    const auto first = static_cast<std::ptrdiff_t>(sel.first_block);
    const auto end = static_cast<std::ptrdiff_t>(sel.end_block);
    // Never an empty range: middle stays true only when first_block is below end_block.
    const auto low_value =
        *std::min_element(finest.min[ch].begin() + first, finest.min[ch].begin() + end);
    const auto high_value =
        *std::max_element(finest.max[ch].begin() + first, finest.max[ch].begin() + end);
    sel.channels[ch].min = std::min<std::int32_t>(sel.channels[ch].min, low_value);
    sel.channels[ch].max = std::max<std::int32_t>(sel.channels[ch].max, high_value);
  }
}

// The first timed sample between the ends, from the first timed sample of each block: the
// block that holds the first sample after the first end holds none before it.
static void first_timed_between(const recording_index& rec, selection& sel) {
  const std::uint64_t after = sel.left_end;
  const std::uint64_t before = sel.right_start;
  const std::vector<timed_mark>& marks = rec.pyramid.marks;
  const int shift = rec.pyramid.levels[0].shift;
  for (auto b = static_cast<std::size_t>(after >> shift); b < marks.size(); ++b) {
    // A block without a timed sample has mark 0, which passes neither test, so the search goes on.
    if (marks[b].sample >= before) return;
    if (marks[b].sample > after) return note_timed(sel, marks[b]);
  }
}

// Call after all edges are taken. Returns the sample whose time must still be decoded as the
// selection's last, or 0 when none is needed.
std::uint64_t finish_edges(const recording_index& rec, selection& sel) {
  if (!sel.middle) return 0;
  take_middle(rec, sel);
  if (!sel.first_time.sample || sel.first_time.sample > sel.left_end) first_timed_between(rec, sel);
  const timeline& clock = rec.checkpoints[sel.high].clock;
  // The right edge starts no later than the sample after the high checkpoint, so a timed sample
  // beyond that checkpoint has been noted already; otherwise the checkpoint's clock names the last
  // one.
  const bool right_timed = sel.last_time.sample > rec.checkpoints[sel.high].samples;
  if (right_timed || clock.timed == 0 || clock.last_sample < sel.from ||
      clock.last_sample == sel.last_time.sample)
    return 0;
  return clock.last_sample;
}

// Leaves the timed count alone, as the checkpoints' difference has already counted this sample.
void take_last_timed(selection& sel, const stretch& s) {
  const column_envelope& env = s.decoded.envelope;
  if (!env.columns.empty() && env.columns[0].first_time.sample == env.from)
    note_timed(sel, env.columns[0].first_time);
}

void selection_overview(const recording_index& rec, const selection& sel, overview& out) {
  out = {};
  out.first_time = rec.paused.first_time;
  column_envelope& env = out.envelope;
  env.from = sel.from;
  env.to = sel.to;
  env.in_range = sel.from <= sel.to ? sel.to - sel.from + 1 : 0;
  env.timed_in_range = sel.timed;
  env.first_time = sel.first_time;
  env.last_time = sel.last_time;
  if (!env.in_range) return;
  sample_column& column = env.columns.emplace_back();
  column.first = sel.from;
  column.count = env.in_range;
  std::copy(std::begin(sel.channels), std::end(sel.channels), column.channels);
}

}  // namespace sampledump
