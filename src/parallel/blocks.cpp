#include "parallel/blocks.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "parallel/chain_walk.h"
#include "parallel/record_pass.h"
#include "record/format.h"
#include "record/record_reader.h"

namespace sampledump {

std::uint64_t block_count(std::uint64_t size, std::uint64_t block_size) {
  return std::max<std::uint64_t>(1, (size + block_size - 1) / block_size);
}

namespace {

// A whole A record's time of day, from its body at `body`.
time_units time_of_record(const unsigned char* body) {
  const std::uint32_t tick = std::uint32_t{body[3]} << 24 | std::uint32_t{body[4]} << 16 |
                             std::uint32_t{body[5]} << 8 | body[6];
  return time_of_day({body[0], body[1], body[2], scale_tick(tick)});
}

void take_timed(block_summary& s, time_units time) {
  if (s.timed == 0) {
    s.first_time = time;
    s.first_timed_row = s.rows;
  } else if (into_next_day(s.last_time, time)) {
    ++s.next_days;
  }
  s.last_time = time;
  s.last_timed_row = s.rows;
  ++s.timed;
}

// Walks the chain from the record start `s.start` to `s.end`, a record start or the file's
// size, into `s`. Speed: runs of a records sixteen at a time, as the walk for offsets takes
// them.
void walk(const input_file& file, std::uint64_t size, block_summary& s) {
  const std::size_t most = static_cast<std::size_t>(
      std::min<std::uint64_t>(1024 * 1024, s.end - s.start + longest_record));
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[most]);  // not cleared
  unsigned char* const bytes = buffer.get();
  for (std::uint64_t at = s.start; at < s.end;) {
    // Nothing past `size`, which may lie before the file's end (a file grown since).
    std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>({most, s.end - at + longest_record, size - at}));
    if (!read_whole(file, at, bytes, count) || count == 0) {
      s.failed = true;
      return;
    }
    const std::uint64_t block = at;
    // Whole records only, bar at the end of the file: the last bytes wait for the next read.
    const bool last = block + count >= size;
    const std::size_t whole = last ? count : count - longest_record;
    const auto stop = static_cast<std::size_t>(std::min<std::uint64_t>(whole, s.end - block));
    std::size_t p = 0;
    while (p < stop) {
      const unsigned char tag = bytes[p];
      // Speed: a stray byte, most of some recordings, steps on by a predicted branch, not by a
      // load of its length that the next step would wait for.
      if (record_kinds[tag] == record_kind::stray) {
        ++p;
        continue;
      }
      const std::size_t length = 1 + body_lengths[tag];
      if (p + length > count) {  // cut short by the end of the file
        s.cut_short = true;
        if (tag == tag_sample || tag == tag_timed_sample) ++s.rows;
        p = count;
        break;
      }
      if (tag == tag_sample) {
        const std::size_t next = past_repeats<tag_sample>(bytes, p, stop);
        s.rows += (next - p) / length;
        p = next;
        continue;
      }
      if (tag == tag_timed_sample) {
        take_timed(s, time_of_record(&bytes[p + 1]));
        ++s.rows;
      } else if (tag == tag_offsets) {
        std::memcpy(s.offset, &bytes[p + 1], sizeof s.offset);
        s.offsets_read = true;
      }
      p += length;
    }
    at = block + p;
    if (last) break;
  }
}

}  // namespace

block_summary summarize_block(const input_file& file, std::uint64_t size, std::uint64_t first,
                              std::uint64_t block_size, std::uint64_t k, std::size_t bound) {
  block_summary s;
  const std::uint64_t blocks = block_count(size, block_size);
  const auto join = [&](std::uint64_t j) -> std::optional<std::uint64_t> {
    if (j == 0) return first;
    return find_join(file, j * block_size, size, bound);
  };
  const std::optional<std::uint64_t> start = join(k);
  if (!start || *start >= size) {
    s.start = s.end = size;
    s.joined = k == 0;
    return s;
  }
  s.joined = true;
  s.start = *start;
  s.end = size;
  // The block runs on to the first later join past its own: the blocks between are none.
  for (std::uint64_t next = k + 1; next < blocks; ++next)
    if (const auto end = join(next); end && *end > s.start) {
      s.end = *end;
      break;
    }
  walk(file, size, s);
  return s;
}

std::vector<block_plan> plan_blocks(const std::vector<block_summary>& blocks) {
  std::vector<block_summary> live(blocks.size());  // each block with those it runs through
  std::vector<block_plan> plans(blocks.size());
  std::size_t last = 0;  // the last live block
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const block_summary& b = blocks[k];
    if (k > 0 && (!b.joined || b.start <= live[last].start)) continue;
    live[k] = b;
    plans[k].live = true;
    last = k;
  }
  // A last block cut short with no whole A record of its own before the cut joins the one
  // before it, whose decoding then knows the state that the record cut short keeps.
  while (last > 0 && live[last].cut_short && live[last].timed == 0) {
    std::size_t before = last - 1;
    while (!plans[before].live) --before;
    block_summary& b = live[before];
    b.end = live[last].end;
    b.rows += live[last].rows;
    if (live[last].offsets_read) {
      b.offsets_read = true;
      std::memcpy(b.offset, live[last].offset, sizeof b.offset);
    }
    b.cut_short = true;
    plans[last].live = false;
    last = before;
  }
  // The fold in order: rows, offsets and the clock before each block.
  timeline clock;
  std::uint64_t rows = 0;
  std::uint64_t last_timed_row = 0;
  std::int8_t offset[3] = {0, 0, 0};
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    block_plan& p = plans[k];
    p.first_row = rows;
    if (!p.live) continue;
    const block_summary& b = live[k];
    p.start = b.start;
    p.end = b.end;
    p.rows = b.rows;
    std::memcpy(p.offset, offset, sizeof offset);
    p.clock.clock = clock;
    p.clock.since_timed = rows - last_timed_row;
    if (b.offsets_read) std::memcpy(offset, b.offset, sizeof offset);
    if (b.timed) {
      if (clock.timed == 0)
        clock.first = b.first_time;
      else if (into_next_day(clock.last, b.first_time))
        ++clock.next_days;
      clock.next_days += b.next_days;
      clock.last = b.last_time;
      clock.timed += b.timed;
      last_timed_row = rows + b.last_timed_row;
    }
    rows += b.rows;
  }
  // Backwards: the timed row after each block, and its elapsed time by the clock before it.
  bool after = false;
  std::uint64_t after_row = 0;
  time_units after_time = 0;
  for (std::size_t k = blocks.size(); k-- > 0;) {
    block_plan& p = plans[k];
    if (!p.live) continue;
    if (after) {
      // The clock after block k is the one before the next live block, and no timed row lies
      // between that block's start and `after_row`.
      std::size_t next = k + 1;
      while (!plans[next].live) ++next;
      const timeline& at = plans[next].clock.clock;
      p.clock.to_timed = after_row - p.first_row;
      if (at.timed) {  // else the rows before the recording's first timed row have no time
        const std::int64_t days = at.next_days + (into_next_day(at.last, after_time) ? 1 : 0);
        p.clock.timed_after = true;
        p.clock.after_elapsed = days * units_per_day + after_time - at.first;
      }
    }
    if (live[k].timed) {
      after = true;
      after_row = p.first_row + live[k].first_timed_row;
      after_time = live[k].first_time;
    }
  }
  return plans;
}

}  // namespace sampledump
