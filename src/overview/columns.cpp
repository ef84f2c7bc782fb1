/*
 * Keeps a sample range in a bounded number of columns and sums up the clock faults they hold.
 * After start_envelope, open_column is due whenever left_in_column is 0; the caller adds the
 * samples and counts left_in_column down.
 */
#include "overview/columns.h"

#include <algorithm>

namespace sampledump {

void start_envelope(column_envelope& env, std::uint64_t from, std::uint64_t to,
                    std::size_t most_columns) {
  env = {};
  env.from = std::max<std::uint64_t>(from, 1);
  // A range that ends before it starts shrinks to one sample: 10 to 3 becomes 10 to 10.
  env.to = std::max(to, env.from);
  env.most_columns = std::min(most_columns, column_limit);
  env.columns.reserve(env.most_columns);
}

void merge_into(sample_column& a, const sample_column& b) {
  a.count += b.count;
  for (int ch = 0; ch < 3; ++ch) merge_stats(a.channels[ch], b.channels[ch]);
  if (a.first_time.sample == 0) a.first_time = b.first_time;
  a.gaps += b.gaps;
  a.step_backs += b.step_backs;
}

// Doubles the column width: columns 2k and 2k + 1 become column k.
static void merge_pairs(column_envelope& env) {
  std::vector<sample_column>& cols = env.columns;
  const std::size_t n = cols.size();
  for (std::size_t k = 0; 2 * k < n; ++k) {
    // Column 2k is never behind k, so merging in place overwrites nothing still to be read.
    cols[k] = cols[2 * k];
    if (2 * k + 1 < n) merge_into(cols[k], cols[2 * k + 1]);
  }
  cols.resize((n + 1) / 2);
  env.width *= 2;
}

void open_column(column_envelope& env, std::uint64_t number) {
  const std::uint64_t offset = number - env.from;
  if (env.columns.size() == env.most_columns) merge_pairs(env);
  // Taken after the merge, with the new width. With three columns from sample 1, sample 4 has
  // offset 3: the merge leaves two columns of width 2, `into` is 1, and the last column takes one
  // more.
  const std::uint64_t into = offset % env.width;
  if (into == 0) {
    sample_column fresh;
    fresh.first = number;
    env.columns.push_back(fresh);
  }
  env.left_in_column = env.width - into;
}

faults_in_view count_faults(const std::vector<sample_column>& columns) {
  faults_in_view n;
  for (const sample_column& c : columns) {
    n.gaps += c.gaps;
    n.step_backs += c.step_backs;
  }
  n.shown = faults_shaded(n.gaps + n.step_backs) ? "shaded where they lie" : "marked";
  return n;
}

std::vector<fault_shade> shade_faults(const std::vector<sample_column>& columns) {
  std::uint64_t most = 0;
  for (const sample_column& c : columns) most = std::max(most, c.gaps + c.step_backs);
  std::vector<fault_shade> out;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const sample_column& c = columns[k];
    if (c.gaps + c.step_backs)
      out.push_back({k, fault_share(c.gaps + c.step_backs, most), c.gaps > c.step_backs});
  }
  return out;
}

}  // namespace sampledump
