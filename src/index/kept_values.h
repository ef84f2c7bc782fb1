// The values of a recording's first samples, kept while they are few enough (4 bytes a sample,
// each value 9 bits), so that each pixel of a view drawn from the pyramid holds exactly its
// samples (index/pixel_grid.h): its whole blocks from the pyramid, the parts of blocks at its
// edges from these values. Past the limit they are dropped, and views round the pixels' edges
// to blocks again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sampledump {

struct kept_values {
  std::uint64_t limit = 0;            // the most samples kept
  std::vector<std::uint32_t> packed;  // sample n at n - 1: each value plus 256, 9 bits a channel
  bool dropped = false;
};

// Room for the values of `count` more samples, or none once they would pass the limit: then
// every value is dropped.
inline std::uint32_t* values_room(kept_values& k, std::size_t count) {
  if (k.dropped || k.packed.size() + count > k.limit) {
    k.dropped = true;
    std::vector<std::uint32_t>().swap(k.packed);
    return nullptr;
  }
  k.packed.resize(k.packed.size() + count);
  return k.packed.data() + k.packed.size() - count;
}

inline std::uint32_t packed_values(int v0, int v1, int v2) {
  return static_cast<std::uint32_t>(v0 + 256) | static_cast<std::uint32_t>(v1 + 256) << 9 |
         static_cast<std::uint32_t>(v2 + 256) << 18;
}

// Channel `c`'s value of sample `n`, which must be kept.
inline int kept_value(const kept_values& k, std::uint64_t n, int c) {
  return static_cast<int>(k.packed[n - 1] >> (9 * c) & 511) - 256;
}

}  // namespace sampledump
