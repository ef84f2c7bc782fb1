#include "parallel/record_pass.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "parallel/chain_walk.h"
#include "record/format.h"
#include "record/record_reader.h"

namespace sampledump {

unsigned thread_count(const parallel_options& options) {
  if (options.threads) return options.threads;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores ? cores : 1;
}

// The walks go on together in one sweep: a byte is marked when some walk lands on it, and a
// marked byte marks the start of the record after it. `live` counts the marks ahead of the
// sweep; when it is one, every walk passes through that byte.
std::optional<std::uint64_t> find_join(const input_file& file, std::uint64_t from,
                                       std::uint64_t size, std::size_t bound) {
  // The chain may enter at any of the 23 bytes, or end the file before them.
  if (size - std::min(size, from) < longest_record) return std::nullopt;
  std::size_t count = static_cast<std::size_t>(
      std::min<std::uint64_t>(size - from, std::uint64_t{bound} + longest_record));
  const std::unique_ptr<unsigned char[]> bytes(new unsigned char[count]);  // not cleared
  if (!read_whole(file, from, bytes.get(), count) || count < longest_record) return std::nullopt;
  std::vector<unsigned char> marked(count + longest_record, 0);
  std::size_t live = 0;
  for (std::size_t p = 0; p < longest_record; ++p, ++live) marked[p] = 1;
  const std::size_t sweep_end = std::min(count, bound);
  for (std::size_t p = 0; p < sweep_end; ++p) {
    if (!marked[p]) continue;
    --live;
    const std::size_t next = p + 1 + body_lengths[bytes[p]];
    if (next >= count) return std::nullopt;  // the end of the file or of what was read
    if (!marked[next]) {
      marked[next] = 1;
      ++live;
    }
    if (live == 1) return from + next;
  }
  return std::nullopt;
}

std::uint64_t record_start_after(const input_file& file, std::uint64_t start,
                                 std::uint64_t at_least, std::uint64_t end) {
  if (at_least >= end) return end;
  constexpr std::size_t most = 64 * 1024;
  const std::unique_ptr<unsigned char[]> bytes(new unsigned char[most]);  // not cleared
  std::uint64_t at = start;
  while (at < at_least) {
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(most, end - at));
    if (!read_whole(file, at, bytes.get(), count) || count == 0) return end;
    const std::uint64_t block = at;
    // Whole records, as last_offsets reads them, then the last few one at a time.
    const std::size_t whole = count > longest_record ? count - longest_record : 0;
    const std::size_t stop = static_cast<std::size_t>(
        std::min<std::uint64_t>(whole, at_least > block ? at_least - block : 0));
    std::size_t p = 0;
    while (p < stop) {
      const unsigned char tag = bytes[p];
      if (tag == tag_sample)
        p = past_repeats<tag_sample>(bytes.get(), p, stop);
      else
        p += 1 + body_lengths[tag];
    }
    at = block + p;
    while (at < at_least && p < count) {
      at += 1 + body_lengths[bytes[p]];
      p = static_cast<std::size_t>(at - block);
    }
  }
  return std::min(at, end);
}

std::vector<std::uint64_t> stretch_ends(const input_file& file, std::uint64_t from,
                                        std::uint64_t to, std::uint64_t size,
                                        const parallel_options& options) {
  std::uint64_t tail = to;
  if (to == size && to - from > tail_bytes)
    if (const auto join = find_join(file, to - tail_bytes, to, options.join_bound)) tail = *join;
  std::vector<std::uint64_t> ends;
  std::uint64_t length = std::max<std::uint64_t>(options.settle_bytes, 1);
  for (std::uint64_t at = from; at < to; length *= 4) {
    const std::uint64_t limit = at < tail ? tail : to;
    // The first ends on a walk from its start; a longer one where walks from the bytes about
    // its end join, as chunks do, or at the limit.
    if (ends.empty()) {
      at = record_start_after(file, at, at + options.settle_bytes, limit);
    } else {
      const auto join = at + length < limit
                            ? find_join(file, at + length, limit, options.join_bound)
                            : std::nullopt;
      at = join && *join < limit ? *join : limit;
    }
    ends.push_back(at);
  }
  return ends;
}

// The offsets of the last C record on the chain from the record start `from` up to `to`;
// false when there is none or a read failed.
static bool last_offsets(const input_file& file, std::uint64_t from, std::uint64_t to,
                         chunk_offsets& into) {
  // Speed: a buffer no larger than the records, and not cleared, as a recording has hundreds of
  // chunks.
  const std::size_t most =
      static_cast<std::size_t>(std::min<std::uint64_t>(1024 * 1024, to - from + longest_record));
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[most]);
  unsigned char* const bytes = buffer.get();
  bool found = false;
  for (std::uint64_t at = from; at < to;) {
    std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(most, to - at + longest_record));
    if (!read_whole(file, at, bytes, count) || count == 0) return false;
    const std::uint64_t block = at;
    // Whole records only: the last longest_record bytes wait for the next read.
    const std::size_t whole = count < most ? count : count - longest_record;
    std::size_t p = 0;
    // Speed: the samples, most records, step on by a branch the processor predicts, not by a
    // load of their length that the next step would wait for.
    while (block + p < to && p < whole) {
      const unsigned char tag = bytes[p];
      if (tag == tag_sample) {
        p = past_repeats<tag_sample>(bytes, p, std::min<std::uint64_t>(whole, to - block));
        continue;
      }
      if (tag == tag_timed_sample) {
        p = past_repeats<tag_timed_sample>(bytes, p, std::min<std::uint64_t>(whole, to - block));
        continue;
      }
      if (tag == tag_offsets && p + body_length(tag_offsets) < count) {
        std::memcpy(into.offset, &bytes[p + 1], sizeof into.offset);
        found = true;
      }
      p += 1 + body_lengths[tag];
    }
    at = block + p;
    if (count < most) break;
  }
  return found;
}

timed_extent timed_extent_of(const input_file& file, std::uint64_t from, std::uint64_t to) {
  timed_extent e;
  constexpr std::size_t most = 1024 * 1024;
  const std::size_t size =
      static_cast<std::size_t>(std::min<std::uint64_t>(most, to - from + longest_record));
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);  // not cleared
  unsigned char* const bytes = buffer.get();
  std::int64_t days = 0;
  time_units last = 0;
  for (std::uint64_t at = from; at < to;) {
    std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, to - at + longest_record));
    if (!read_whole(file, at, bytes, count) || count == 0) {
      e.known = false;
      return e;
    }
    const std::uint64_t block = at;
    const std::size_t whole = count < size ? count : count - longest_record;
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(whole, to - block));
    std::size_t p = 0;
    while (p < end) {
      const unsigned char tag = bytes[p];
      if (tag == tag_sample) {
        p = past_repeats<tag_sample>(bytes, p, end);
        continue;
      }
      if (tag == tag_timed_sample) {
        if (p + 1 + body_length(tag_timed_sample) > count) {
          e.known = false;  // cut short by the end of the file: its time is partly the state's
          return e;
        }
        const unsigned char* c = bytes + p;
        const std::uint32_t tick =
            std::uint32_t{c[4]} << 24 | std::uint32_t{c[5]} << 16 | std::uint32_t{c[6]} << 8 | c[7];
        const time_units time = time_of_day({c[1], c[2], c[3], scale_tick(tick)});
        if (!e.timed) {
          e.timed = true;
          e.first = time;
          e.latest = time;
        } else {
          days += into_next_day(last, time);
          e.latest = std::max(e.latest, days * units_per_day + time);
        }
        last = time;
      } else if (body_lengths[tag] == 0) {
        // Speed: a run of stray bytes, each the next one's record start, with no step waiting
        // for a load; random bytes are mostly stray.
        do ++p;
        while (p < end && body_lengths[bytes[p]] == 0);
        continue;
      }
      p += 1 + body_lengths[tag];
    }
    at = block + p;
    if (count < size) break;
  }
  return e;
}

// Speed: a chunk's last C record is looked for first in the last 64 KiB before the next
// chunk's start, from where walks from there join; where C records are frequent, that is all the
// walking there is. Only a chunk with none there is walked whole.
std::vector<chunk_offsets> offsets_at_chunks(const input_file& file, const chunk_plan& plan,
                                             unsigned threads) {
  constexpr std::uint64_t window = 64 * 1024;
  const std::size_t count = plan.chunks();
  std::vector<chunk_offsets> last(count);
  std::vector<char> found(count, 0);
  for_each_index(count, threads, [&](std::size_t k) {
    const std::uint64_t from = plan.starts[k], to = plan.starts[k + 1];
    if (to - from > 2 * window)
      if (const auto near = find_join(file, to - window, to, 4096))
        if ((found[k] = last_offsets(file, *near, to, last[k]))) return;
    found[k] = last_offsets(file, from, to, last[k]);
  });
  std::vector<chunk_offsets> at(count);
  for (std::size_t k = 1; k < count; ++k) at[k] = found[k - 1] ? last[k - 1] : at[k - 1];
  return at;
}

// Walks the chain from the record start `from` up to `to`, counting its A and a records and
// keeping the offsets of its last C record, if it holds one (`found`); false when a read
// failed. Speed: each record steps on by a branch on its tag, which the processor predicts
// for the samples, so the next step need not wait for the load of the tag; where runs of one
// kind are short, as in most recordings, that beats testing sixteen tags ahead.
static bool count_chain(const input_file& file, std::uint64_t from, std::uint64_t to,
                        chunk_offsets& into, bool& found, std::uint64_t& samples) {
  constexpr std::size_t most = 1024 * 1024;
  const std::size_t room =
      static_cast<std::size_t>(std::min<std::uint64_t>(most, to - from + longest_record));
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[room]);  // not cleared
  unsigned char* const bytes = buffer.get();
  found = false;
  std::uint64_t count = 0;
  for (std::uint64_t at = from; at < to;) {
    std::size_t got =
        static_cast<std::size_t>(std::min<std::uint64_t>(room, to - at + longest_record));
    if (!read_whole(file, at, bytes, got)) return false;
    if (got == 0) break;
    // Whole records only, and none past `to`: the rest waits for the next read.
    const std::size_t whole = got < room ? got : got - longest_record;
    const auto end = static_cast<std::size_t>(std::min<std::uint64_t>(whole, to - at));
    std::size_t p = 0;
    while (p < end) {
      const unsigned char tag = bytes[p];
      if (tag == tag_sample) {
        ++count;
        p += 1 + body_length(tag_sample);
      } else if (tag == tag_timed_sample) {
        ++count;
        p += 1 + body_length(tag_timed_sample);
      } else {
        if (tag == tag_offsets && p + body_length(tag_offsets) < got) {
          std::memcpy(into.offset, &bytes[p + 1], sizeof into.offset);
          found = true;
        }
        p += 1 + body_lengths[tag];
      }
    }
    at += p;
    if (got < room) break;
  }
  samples = count;
  return true;
}

bool entries_at_chunks(const input_file& file, const chunk_plan& plan, unsigned threads,
                       std::vector<chunk_entry>& entries) {
  const std::size_t count = plan.chunks();
  std::vector<chunk_offsets> last(count);
  std::vector<char> found(count, 0);
  std::vector<std::uint64_t> samples(count, 0);
  std::vector<char> read(count, 0);
  for_each_index(count, threads, [&](std::size_t k) {
    bool any = false;
    read[k] = count_chain(file, plan.starts[k], plan.starts[k + 1], last[k], any, samples[k]);
    found[k] = any;
  });
  entries.assign(count, {});
  for (std::size_t k = 0; k < count; ++k) {
    if (!read[k]) return false;
    entries[k].samples = samples[k];
    if (k == 0) continue;
    entries[k].samples_before = entries[k - 1].samples_before + samples[k - 1];
    entries[k].offsets = found[k - 1] ? last[k - 1] : entries[k - 1].offsets;
  }
  return true;
}

bool end_is_known(const input_file& file, std::uint64_t from, std::uint64_t size) {
  if (size - from > tail_bytes)
    if (const auto join = find_join(file, size - tail_bytes, size, tail_bytes)) from = *join;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size - from));
  if (read_input_at(file, from, bytes.data(), bytes.size()) !=
      static_cast<std::ptrdiff_t>(bytes.size()))
    return false;
  bool timed = false;
  for (std::size_t at = 0; at < bytes.size(); at += 1 + body_lengths[bytes[at]]) {
    if (at + 1 + body_lengths[bytes[at]] > bytes.size()) return timed;  // the record cut short
    timed = timed || bytes[at] == tag_timed_sample;
  }
  return true;
}

chunk_plan plan_chunks(const input_file& file, std::uint64_t first, std::uint64_t size,
                       const parallel_options& options) {
  chunk_plan plan;
  plan.starts.push_back(first);
  const unsigned threads = thread_count(options);
  const std::uint64_t records = size > first ? size - first : 0;
  std::uint64_t step = options.chunk_size;
  if (step == 0)
    step = threads > 1 && records >= 2 * least_chunk ? (records + threads - 1) / threads : records;
  if (step == 0) step = 1;
  std::vector<std::optional<std::uint64_t>> joins;
  for (std::uint64_t at = first + step; at < size; at += step) joins.emplace_back();
  for_each_index(joins.size(), threads, [&](std::size_t i) {
    joins[i] = find_join(file, first + (i + 1) * step, size, options.join_bound);
  });
  for (std::size_t i = 0; i < joins.size(); ++i) {
    // A join at or before the last start kept (a bound longer than a chunk) adds nothing.
    if (!joins[i] || *joins[i] <= plan.starts.back()) {
      ++plan.unjoined;
      continue;
    }
    plan.starts.push_back(*joins[i]);
    plan.join_distances.push_back(*joins[i] - (first + (i + 1) * step));
  }
  plan.starts.push_back(size);
  return plan;
}

}  // namespace sampledump
