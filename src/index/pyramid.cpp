#include "index/pyramid.h"

#include <algorithm>

#include "index/pixel_grid.h"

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

// Drops the finest level: the next level becomes the finest, and the marks keep the first of
// each pair.
static void drop_finest(envelope_pyramid& p) {
  sample_column open = p.levels[0].open;
  merge_into(open, p.levels[1].open);
  p.levels.erase(p.levels.begin());
  p.levels[0].open = open;
  std::vector<timed_mark>& m = p.marks;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m.size(); i += 2)
    m[kept++] = m[i].sample || i + 1 == m.size() ? m[i] : m[i + 1];
  m.resize(kept);
  for (std::vector<std::uint32_t>* counts : {&p.gaps, &p.step_backs}) {
    std::vector<std::uint32_t>& n = *counts;
    for (std::size_t i = 0; i < n.size(); i += 2)
      n[i / 2] = n[i] + (i + 1 < n.size() ? n[i + 1] : 0);
    n.resize((n.size() + 1) / 2);
  }
}

// Drops the finest level once it holds too many blocks.
static void fold_finest(envelope_pyramid& p) {
  if (block_count(p.levels[0]) > p.finest_limit && p.levels.size() >= 2) drop_finest(p);
}

int finest_shift_for(std::uint64_t samples, int shift, std::size_t limit) {
  while ((samples >> shift) > limit) ++shift;
  return shift;
}

void start_pyramid_part(envelope_pyramid& part, int shift, std::uint64_t samples_before) {
  start_pyramid(part, shift, SIZE_MAX);
  part.part = true;
  part.head = samples_before & ((std::uint64_t{1} << shift) - 1);
  part.levels[0].open.count = part.head;
}

bool append_part(envelope_pyramid& p, const envelope_pyramid& part) {
  const int shift = part.levels[0].shift;
  std::size_t finer = 0;  // the levels finer than the part's blocks
  while (finer < p.levels.size() && p.levels[finer].shift < shift) ++finer;
  if (finer == p.levels.size()) return false;
  // The levels are what they would be had the blocks of the finest come one by one: each
  // coarser block sums exactly the samples of the finer ones.
  for (; finer > 0; --finer) drop_finest(p);
  const std::uint64_t unit = block_size(part.levels[0]);
  std::uint64_t head = part.head;  // the samples before the part in its first block
  for (const exact_block& block : part.exact) {
    channel_stats channels[3];
    for (int c = 0; c < 3; ++c)
      channels[c] = {block.min[c], block.max[c], block.sum[c], block.squares[c]};
    add_to_finest(p, channels, unit - head);
    head = 0;
  }
  const sample_column& open = part.levels[0].open;
  if (open.count > head) add_to_finest(p, open.channels, open.count - head);
  return true;
}

std::uint64_t room_in_finest(const envelope_pyramid& p) {
  return block_size(p.levels[0]) - p.levels[0].open.count;
}

bool mark_finest(envelope_pyramid& p, const timed_mark& mark) {
  if (p.part) return false;  // a part does not know the clock before it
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
  if (p.part) {
    exact_block& block = p.exact.emplace_back();
    for (int c = 0; c < 3; ++c) {
      block.min[c] = static_cast<std::int16_t>(whole.channels[c].min);
      block.max[c] = static_cast<std::int16_t>(whole.channels[c].max);
      block.sum[c] = whole.channels[c].sum;
      block.squares[c] = whole.channels[c].squares;
    }
    return;
  }
  close_block(p, 0, whole);
  fold_finest(p);
}

void note_fault(envelope_pyramid& p, std::uint64_t sample, bool gap) {
  if (p.part) return;
  std::vector<std::uint32_t>& counts = gap ? p.gaps : p.step_backs;
  const auto index = static_cast<std::size_t>((sample - 1) >> p.levels[0].shift);
  if (counts.size() <= index) counts.resize(index + 1);
  ++counts[index];
}

// Finest blocks [a, b), the last of them perhaps the open block, made up of the coarsest
// blocks of any level that lie whole within them.
static sample_column finest_blocks(const envelope_pyramid& p, std::uint64_t a, std::uint64_t b) {
  sample_column out;
  while (a < b) {
    std::size_t level = 0;
    for (; level + 1 < p.levels.size(); ++level) {
      const std::uint64_t size = std::uint64_t{1} << (level + 1);
      if (a % size != 0 || a + size > b || (a >> (level + 1)) >= block_count(p.levels[level + 1]))
        break;
    }
    const sample_column part = block_at(p, level, static_cast<std::size_t>(a >> level));
    if (out.count == 0)
      out = part;
    else
      merge_into(out, part);
    a += std::uint64_t{1} << level;
  }
  return out;
}

// The sum of `counts` over blocks [a, b).
static std::uint64_t counted(const std::vector<std::uint32_t>& counts, std::uint64_t a,
                             std::uint64_t b) {
  std::uint64_t n = 0;
  for (auto k = static_cast<std::size_t>(a); k < std::min<std::uint64_t>(b, counts.size()); ++k)
    n += counts[k];
  return n;
}

// The first mark of the finest blocks [a, b), none if none.
static timed_mark first_mark(const envelope_pyramid& p, std::uint64_t a, std::uint64_t b) {
  for (auto k = static_cast<std::size_t>(a); k < std::min<std::uint64_t>(b, p.marks.size()); ++k)
    if (p.marks[k].sample) return p.marks[k];
  return {};
}

// The values of sample `n`: kept, or the one after them.
static int value_of(const kept_values& kept, const int* tail, std::uint64_t n, int c) {
  return n <= kept.packed.size() ? kept_value(kept, n, c) : tail[c];
}

// Sets `column`'s samples and channels to exactly those of pixel `px`: its whole finest blocks
// from the pyramid, the samples at its edges outside them from the values.
static void exact_pixel(const envelope_pyramid& p, const pixel_grid& grid, std::uint64_t px,
                        const kept_values& kept, const int* tail, sample_column& column) {
  const auto [a, e] = blocks_in(grid, grid.from, 1, grid.count, px);
  const std::uint64_t first = grid.from + a;
  const std::uint64_t end = grid.from + e;  // samples [first, end)
  const std::uint64_t unit = block_size(p.levels[0]);
  // Finest block k holds samples k unit + 1 to (k + 1) unit.
  const std::uint64_t low = (first - 1 + unit - 1) / unit;
  const std::uint64_t high = std::min<std::uint64_t>((end - 1) / unit, block_count(p.levels[0]));
  sample_column exact;
  std::uint64_t edge_end = end;  // the samples before the whole blocks, or all of them
  if (low < high) {
    exact = finest_blocks(p, low, high);
    edge_end = low * unit + 1;
  }
  const auto scan = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t n = from; n < to; ++n)
      for (int c = 0; c < 3; ++c) add_value(exact.channels[c], value_of(kept, tail, n, c));
  };
  scan(first, edge_end);
  if (low < high) scan(high * unit + 1, end);
  std::copy(std::begin(exact.channels), std::end(exact.channels), column.channels);
  column.first = first;
  column.count = end - first;
}

bool pyramid_columns(const envelope_pyramid& p, std::uint64_t whole, std::uint64_t samples,
                     std::uint64_t from, std::uint64_t to, int pixels, column_view& out,
                     const kept_values* kept, const int* tail) {
  out.columns.clear();
  out.marks.clear();
  from = std::max<std::uint64_t>(from, 1);
  to = std::min(to, samples);
  if (whole == 0 || pixels <= 0 || from > to) return true;
  const pixel_grid grid{from, to - from + 1, static_cast<std::uint64_t>(pixels)};
  const std::uint64_t unit = block_size(p.levels[0]);
  const std::uint64_t least = grid.count < most_decoded_again ? least_blocks_a_pixel : 1;
  if (grid.count < least * unit * grid.pixels) return false;
  // The finest blocks that hold samples: the whole ones and the open one; the paused tail
  // sample, past `whole`, is within a block's rounding.
  const std::uint64_t blocks = (whole + unit - 1) / unit;
  const bool exact =
      kept && !kept->dropped && kept->packed.size() == whole && (to <= whole || tail);
  for (std::uint64_t px = 0; px < grid.pixels; ++px) {
    const auto [a, b] = blocks_in(grid, 1, unit, blocks, px);
    if (a >= b) continue;
    sample_column column;
    if (exact)
      exact_pixel(p, grid, px, *kept, tail, column);
    else
      column = finest_blocks(p, a, b);
    column.first_time = first_mark(p, a, b);
    column.gaps = counted(p.gaps, a, b);
    column.step_backs = counted(p.step_backs, a, b);
    out.columns.push_back(column);
  }
  mark_columns(out);
  return true;
}

}  // namespace sampledump
