// Which samples a pixel of a view holds. A view of samples [from, to] on W device pixels gives
// each sample the width of W / N of a pixel (N = to - from + 1), the view's edges half a sample
// out from its first and last sample's middles; a sample is the pixel's where its middle falls:
// sample s is pixel floor((2 (s - from) + 1) W / 2N), from 0, so every pixel holds floor(N / W)
// or one more samples when N >= W. A stretch decoded again draws each pixel from exactly its
// samples (index/stretch.h). Where only blocks of `unit` samples are known (the pyramid's finest
// level), a block is the pixel's where its middle falls, so the pixel's edges move by less than
// half a block, and every block is in one pixel alone.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sampledump {

struct pixel_grid {
  std::uint64_t from = 1;    // the view's first sample
  std::uint64_t count = 1;   // its samples, N
  std::uint64_t pixels = 1;  // its device pixels
};

// The pixel (from 0) of the block of `unit` samples that starts at sample `start`; below 0 or
// from `pixels` on, out of view.
inline std::int64_t pixel_of(const pixel_grid& g, std::uint64_t start, std::uint64_t unit = 1) {
  // The block's middle, start + (unit - 1) / 2, is (2 (start - from) + unit) / 2N of the view
  // from its left edge, of `pixels` pixels.
  const auto twice = 2 * (static_cast<std::int64_t>(start) - static_cast<std::int64_t>(g.from)) +
                     static_cast<std::int64_t>(unit);
  const auto scaled = twice * static_cast<std::int64_t>(g.pixels);
  const auto span = 2 * static_cast<std::int64_t>(g.count);
  return scaled >= 0 ? scaled / span : -((-scaled + span - 1) / span);
}

// The first of the blocks of `unit` samples from sample `origin` on (block k starts at
// origin + k * unit) whose middle falls in pixel `p` or after it; never below 0.
inline std::uint64_t first_block_in(const pixel_grid& g, std::uint64_t origin, std::uint64_t unit,
                                    std::uint64_t p) {
  // The least k with (2 (origin + k unit - from) + unit) pixels >= 2 N p.
  const auto n = static_cast<std::int64_t>(g.count);
  const auto w = static_cast<std::int64_t>(g.pixels);
  const auto u = static_cast<std::int64_t>(unit);
  const std::int64_t least_twice = (2 * n * static_cast<std::int64_t>(p) + w - 1) / w;
  const std::int64_t need =
      least_twice - u - 2 * (static_cast<std::int64_t>(origin) - static_cast<std::int64_t>(g.from));
  if (need <= 0) return 0;
  return static_cast<std::uint64_t>((need + 2 * u - 1) / (2 * u));
}

// The blocks of `unit` samples from sample `origin` on that pixel `p` holds, [first, end): those
// whose middle falls in it, and in the first and last pixel also the block that holds the
// view's first or last sample, whose middle may fall just out of view. At most `blocks`.
struct block_span {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

inline block_span blocks_in(const pixel_grid& g, std::uint64_t origin, std::uint64_t unit,
                            std::uint64_t blocks, std::uint64_t p) {
  block_span s{first_block_in(g, origin, unit, p), first_block_in(g, origin, unit, p + 1)};
  if (p == 0) s.first = std::min(s.first, (g.from - origin) / unit);
  if (p + 1 == g.pixels) s.end = std::max(s.end, (g.from + g.count - 1 - origin) / unit + 1);
  s.end = std::min(s.end, blocks);
  return s;
}

}  // namespace sampledump
