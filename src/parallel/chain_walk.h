// What the walks of the record chain share: reads at an offset of a whole span, and the step
// past a run of records of one kind.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/streams.h"
#include "record/format.h"

namespace sampledump {

// Reads `count` bytes at `offset`, or fewer at the end of the file; false on a read error.
inline bool read_whole(const input_file& file, std::uint64_t offset, unsigned char* into,
                       std::size_t& count) {
  std::size_t done = 0;
  while (done < count) {
    const std::ptrdiff_t got = read_input_at(file, offset + done, into + done, count - done);
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  count = done;
  return true;
}

// Past the record of `tag` at `p`, and past some of the records of the same kind right after it,
// all lying before `end`. Speed: sixteen at a time, their tags loaded side by side, with no step
// waiting for the one before, and a group that another kind ends taken up to that record in one
// step; most of a recording is runs of samples, every so often one of another kind.
template <record_tag tag>
std::size_t past_repeats(const unsigned char* bytes, std::size_t p, std::uint64_t end) {
  constexpr std::size_t length = 1 + body_length(tag);
  constexpr std::size_t group = 16 * length;
  const std::size_t first = p;
  while (p + group <= end) {
    unsigned miss = 0;
    for (unsigned i = 0; i < 16; ++i) miss |= unsigned{bytes[p + i * length] != tag} << i;
    // The records before the first of another kind are all of this one.
    if (miss) return p + static_cast<std::size_t>(std::countr_zero(miss)) * length;
    p += group;
  }
  // Past the groups, the record at p may be of another kind: the caller reads its tag.
  return p == first ? p + length : p;
}

}  // namespace sampledump
