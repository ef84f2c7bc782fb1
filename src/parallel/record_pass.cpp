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
std::optional<std::size_t> join_in(const unsigned char* bytes, std::size_t count,
                                   std::size_t bound) {
  // The chain may enter at any of the 23 bytes, or end the file before them.
  if (count < longest_record) return std::nullopt;
  // The marks are made for each join: kept a thread instead (thread_local), they cost each
  // short-lived thread of the plan more page faults and context switches than they saved.
  std::vector<unsigned char> marked;
  marked.assign(count + longest_record, 0);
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
    if (live == 1) return next;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> find_join(const input_file& file, std::uint64_t from,
                                       std::uint64_t size, std::size_t bound) {
  if (size - std::min(size, from) < longest_record) return std::nullopt;
  std::size_t count = static_cast<std::size_t>(
      std::min<std::uint64_t>(size - from, std::uint64_t{bound} + longest_record));
  const std::unique_ptr<unsigned char[]> bytes(new unsigned char[count]);  // not cleared
  if (!read_whole(file, from, bytes.get(), count)) return std::nullopt;
  const auto join = join_in(bytes.get(), count, bound);
  if (!join) return std::nullopt;
  return from + *join;
}

std::size_t record_start_in(const unsigned char* bytes, std::size_t count, std::size_t start,
                            std::uint64_t at_least) {
  // Whole records, as last_offsets reads them, then the last few one at a time.
  const std::size_t whole = count > longest_record ? count - longest_record : 0;
  const std::size_t stop = static_cast<std::size_t>(std::min<std::uint64_t>(whole, at_least));
  std::size_t p = start;
  while (p < stop) {
    const unsigned char tag = bytes[p];
    if (tag == tag_sample)
      p = past_repeats<tag_sample>(bytes, p, stop);
    else
      p += 1 + body_lengths[tag];
  }
  while (p < at_least && p < count) p += 1 + body_lengths[bytes[p]];
  return p;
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
    at += record_start_in(bytes.get(), count, 0, at_least - at);
  }
  return std::min(at, end);
}

// The stretches' ends, from `first_end(at, at_least, limit)` (the first record start at or
// after at_least on the chain through the record start `at`, else `limit`) and
// `join(at, limit)` (where walks from `at` join before `limit`), over a file or bytes in
// memory alike.
template <typename FirstEnd, typename Join>
static std::vector<std::uint64_t> stretch_ends_by(std::uint64_t from, std::uint64_t to,
                                                  std::uint64_t size,
                                                  const parallel_options& options,
                                                  FirstEnd first_end, Join join) {
  std::uint64_t tail = to;
  if (to == size && to - from > tail_bytes)
    if (const auto at = join(to - tail_bytes, to)) tail = *at;
  std::vector<std::uint64_t> ends;
  std::uint64_t length = std::max<std::uint64_t>(options.settle_bytes, 1);
  for (std::uint64_t at = from; at < to; length *= 4) {
    const std::uint64_t limit = at < tail ? tail : to;
    // The first ends on a walk from its start; a longer one where walks from the bytes about
    // its end join, as chunks do, or at the limit.
    if (ends.empty()) {
      at = first_end(at, at + options.settle_bytes, limit);
    } else {
      const auto joined = at + length < limit ? join(at + length, limit) : std::nullopt;
      at = joined && *joined < limit ? *joined : limit;
    }
    ends.push_back(at);
  }
  return ends;
}

std::vector<std::uint64_t> stretch_ends(const input_file& file, std::uint64_t from,
                                        std::uint64_t to, std::uint64_t size,
                                        const parallel_options& options) {
  return stretch_ends_by(
      from, to, size, options,
      [&](std::uint64_t at, std::uint64_t at_least, std::uint64_t limit) {
        return record_start_after(file, at, at_least, limit);
      },
      [&](std::uint64_t at, std::uint64_t limit) {
        return find_join(file, at, limit, options.join_bound);
      });
}

std::vector<std::uint64_t> stretch_ends_in(const unsigned char* bytes, std::uint64_t from,
                                           std::uint64_t to, std::uint64_t size,
                                           const parallel_options& options) {
  return stretch_ends_by(
      from, to, size, options,
      [&](std::uint64_t at, std::uint64_t at_least, std::uint64_t limit) {
        if (at_least >= limit) return limit;
        const std::size_t p = record_start_in(bytes + (at - from), limit - at, 0, at_least - at);
        return std::min(at + p, limit);
      },
      [&](std::uint64_t at, std::uint64_t limit) -> std::optional<std::uint64_t> {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(
            limit - at, std::uint64_t{options.join_bound} + longest_record));
        const auto joined = join_in(bytes + (at - from), count, options.join_bound);
        if (!joined) return std::nullopt;
        return at + *joined;
      });
}

// Past a run of sample records from the one at `p`, 64 bytes (16 records) at a time, their tags
// taken eight bytes a load, two to a word; stops before a group that another kind breaks, or
// 64 bytes before `end`, for past_repeats to go on from.
static std::size_t past_sample_groups(const unsigned char* bytes, std::size_t p, std::size_t end) {
  static_assert(1 + body_length(tag_sample) == 4);
  constexpr bool little = std::endian::native == std::endian::little;
  constexpr std::uint64_t lanes = little ? 0x000000ff000000ffULL : 0xff000000ff000000ULL;
  constexpr std::uint64_t tags = little ? 0x0000006100000061ULL : 0x6100000061000000ULL;
  static_assert(tag_sample == 0x61);
  while (p + 64 <= end) {
    std::uint64_t miss = 0;
    for (std::size_t i = 0; i < 64; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + p + i, sizeof word);
      miss |= (word & lanes) ^ tags;
    }
    if (miss) break;
    p += 64;
  }
  return p;
}

// Walks the chain from bytes[0] to the first record at or past `end` (no more than `count`
// bytes lie there), keeping the offsets of the last C record whose body lies whole before
// `count`; returns where the walk stopped.
static std::size_t walk_offsets(const unsigned char* bytes, std::size_t end, std::size_t count,
                                chunk_offsets& into, bool& found) {
  std::size_t p = 0;
  // Speed: the samples, most records, step on by a branch the processor predicts, not by a
  // load of their length that the next step would wait for.
  while (p < end) {
    const unsigned char tag = bytes[p];
    if (tag == tag_sample) {
      p = past_sample_groups(bytes, p, end);
      if (p < end && bytes[p] == tag_sample) p = past_repeats<tag_sample>(bytes, p, end);
      continue;
    }
    if (tag == tag_timed_sample) {
      p = past_repeats<tag_timed_sample>(bytes, p, end);
      continue;
    }
    if (tag == tag_offsets && p + body_length(tag_offsets) < count) {
      std::memcpy(into.offset, &bytes[p + 1], sizeof into.offset);
      found = true;
    }
    p += 1 + body_lengths[tag];
  }
  return p;
}

bool last_offsets_in(const unsigned char* bytes, std::size_t count, chunk_offsets& into) {
  bool found = false;
  walk_offsets(bytes, count, count, into, found);
  return found;
}

bool last_offsets(const input_file& file, std::uint64_t from, std::uint64_t to,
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
    const auto end = static_cast<std::size_t>(std::min<std::uint64_t>(whole, to - block));
    at = block + walk_offsets(bytes, end, count, into, found);
    if (count < most) break;
  }
  return found;
}

unsigned char* chunk_buffer(std::size_t count, std::size_t most) {
  if (count > most) return nullptr;
  thread_local std::unique_ptr<unsigned char[]> buffer;
  thread_local std::size_t room = 0;
  // The most at once: a chunk a little longer than the one before, its join being a few bytes
  // further on, would otherwise take fresh memory, whose pages the read then faults in.
  if (count > room) {
    buffer.reset(new unsigned char[most]);  // not cleared: only the pages read into are touched
    room = most;
  }
  return buffer.get();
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
