#include "index/pyramid.h"

#include <algorithm>

namespace sampledump {

void start_pyramid(envelope_pyramid& p, int finest_shift, std::size_t finest_limit) {
  p = {};
  p.finest_limit = finest_limit;
  p.levels.resize(1);
  p.levels[0].shift = finest_shift;
}

static std::size_t block_count(const envelope_level& level) { return level.min[0].size(); }

static std::uint64_t block_size(const envelope_level& level) {
  return std::uint64_t{1} << level.shift;
}

// Block `i` of a level; the block just after the whole ones is the open block, with every
// finer level's open block folded in.
static sample_column block_at(const envelope_pyramid& p, std::size_t level, std::size_t i) {
  const envelope_level& l = p.levels[level];
  sample_column s;
  if (i < block_count(l)) {
    const std::uint64_t size = block_size(l);
    for (int c = 0; c < 3; ++c) {
      s.channels[c] = {
          l.min[c][i], l.max[c][i],
          static_cast<std::int64_t>(static_cast<double>(l.mean[c][i]) * static_cast<double>(size) +
                                    (l.mean[c][i] < 0 ? -0.5 : 0.5))};
    }
    s.count = size;
  } else {
    for (std::size_t k = 0; k <= level; ++k) merge_into(s, p.levels[k].open);
  }
  s.first = (std::uint64_t{i} << l.shift) + 1;
  return s;
}

// Appends a whole block to a level, and carries it into the next level's open block.
static void close_block(envelope_pyramid& p, std::size_t level, const sample_column& block) {
  envelope_level& l = p.levels[level];
  for (int c = 0; c < 3; ++c) {
    l.min[c].push_back(static_cast<std::int16_t>(block.channels[c].min));
    l.max[c].push_back(static_cast<std::int16_t>(block.channels[c].max));
    l.mean[c].push_back(static_cast<float>(mean(block.channels[c], block.count)));
  }
  if (level + 1 == p.levels.size()) {
    // The next level starts once this one has two blocks, so that the coarsest level always
    // holds at least two.
    if (block_count(l) < 2) return;
    envelope_level next;
    next.shift = l.shift + 1;
    sample_column pair = block_at(p, level, 0);
    merge_into(pair, block);
    p.levels.push_back(std::move(next));
    close_block(p, level + 1, pair);
    return;
  }
  sample_column& up = p.levels[level + 1].open;
  merge_into(up, block);
  if (up.count == block_size(p.levels[level + 1])) {
    const sample_column whole = up;
    up = {};
    close_block(p, level + 1, whole);
  }
}

// Drops the finest level once it holds too many blocks: the next level becomes the finest,
// and the marks keep the first of each pair.
static void fold_finest(envelope_pyramid& p) {
  if (block_count(p.levels[0]) <= p.finest_limit || p.levels.size() < 2) return;
  sample_column open = p.levels[0].open;
  merge_into(open, p.levels[1].open);
  p.levels.erase(p.levels.begin());
  p.levels[0].open = open;
  std::vector<timed_mark>& m = p.marks;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m.size(); i += 2)
    m[kept++] = m[i].sample || i + 1 == m.size() ? m[i] : m[i + 1];
  m.resize(kept);
}

std::uint64_t room_in_finest(const envelope_pyramid& p) {
  return block_size(p.levels[0]) - p.levels[0].open.count;
}

bool mark_finest(envelope_pyramid& p, const timed_mark& mark) {
  const auto index = static_cast<std::size_t>((mark.sample - 1) >> p.levels[0].shift);
  if (p.marks.size() <= index) p.marks.resize(index + 1);
  if (p.marks[index].sample != 0) return false;
  p.marks[index] = mark;
  return true;
}

void add_to_finest(envelope_pyramid& p, const channel_stats (&channels)[3], std::uint64_t count) {
  sample_column& open = p.levels[0].open;
  for (int c = 0; c < 3; ++c) merge_stats(open.channels[c], channels[c]);
  open.count += count;
  if (open.count < block_size(p.levels[0])) return;
  const sample_column whole = open;
  open = {};
  close_block(p, 0, whole);
  fold_finest(p);
}

bool pyramid_columns(const envelope_pyramid& p, std::uint64_t whole, std::uint64_t samples,
                     std::uint64_t from, std::uint64_t to, int width, column_view& out) {
  out.columns.clear();
  out.marks.clear();
  from = std::max<std::uint64_t>(from, 1);
  to = std::min(to, samples);
  if (whole == 0 || width <= 0 || from > to) return true;
  const std::uint64_t per_column = (to - from + 1) / static_cast<std::uint64_t>(width);
  if (per_column < block_size(p.levels[0])) return false;
  if (to > whole) to = whole;  // the paused tail sample: within a column's rounding
  // The coarsest level whose blocks still fit a column: one or two blocks a column.
  std::size_t level = 0;
  while (level + 1 < p.levels.size() && block_size(p.levels[level + 1]) <= per_column) ++level;
  const int shift = p.levels[level].shift;
  const std::uint64_t first_block = (from - 1) >> shift;
  const std::uint64_t last_block = (to - 1) >> shift;
  group_columns(
      first_block, last_block - first_block + 1, width,
      [&](std::uint64_t b) { return block_at(p, level, static_cast<std::size_t>(b)); },
      out.columns);
  // Each column's first timed sample: the first mark of its finest blocks.
  const int finest = p.levels[0].shift;
  for (sample_column& column : out.columns) {
    const std::uint64_t last = column.first + column.count - 1;
    const auto end =
        std::min<std::size_t>(static_cast<std::size_t>((last - 1) >> finest) + 1, p.marks.size());
    for (auto k = static_cast<std::size_t>((column.first - 1) >> finest); k < end; ++k)
      if (p.marks[k].sample >= column.first && p.marks[k].sample <= last) {
        column.first_time = p.marks[k];
        break;
      }
  }
  mark_columns(out);
  return true;
}

}  // namespace sampledump
