// Which pixel a sample, or a block of samples, belongs to (index/pixel_grid.h), against a model
// that searches every pixel for the one whose edges hold the sample's or the block's middle.
#include "index/pixel_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sampledump {
namespace {

// The pixel whose edges hold a point `twice_offset` / 2 samples right of the view's left edge
// (half a sample left of its first sample): p with p N / W <= offset < (p + 1) N / W, -1 to
// the left of the view and W to its right.
std::int64_t model_pixel(const pixel_grid& g, std::int64_t twice_offset) {
  const auto n = static_cast<std::int64_t>(g.count);
  const auto w = static_cast<std::int64_t>(g.pixels);
  if (twice_offset < 0) return -1;
  for (std::int64_t p = 0; p < w; ++p)
    if (2 * p * n <= twice_offset * w && twice_offset * w < 2 * (p + 1) * n) return p;
  return w;
}

struct grid_case {
  std::uint64_t from, count, pixels;
};

const grid_case grid_cases[] = {
    {1, 1, 1},       {1, 7, 3},        {5, 3, 7},           {1000, 1000, 1280},
    {1, 4097, 1280}, {1001, 999, 127}, {5000001, 20000, 1}, {65, 13000, 97},
};

TEST(PixelGrid, EachSampleIsThePixelsItsMiddleFallsIn) {
  for (const grid_case& c : grid_cases) {
    const pixel_grid g{c.from, c.count, c.pixels};
    SCOPED_TRACE(std::to_string(c.count) + " samples from " + std::to_string(c.from) + " on " +
                 std::to_string(c.pixels) + " pixels");
    std::vector<std::uint64_t> held(c.pixels);
    for (std::uint64_t s = c.from - 1; s <= c.from + c.count; ++s) {
      const auto twice = 2 * (static_cast<std::int64_t>(s) - static_cast<std::int64_t>(c.from)) + 1;
      const std::int64_t expected = model_pixel(g, twice);
      const std::int64_t p = pixel_of(g, s);
      ASSERT_EQ(p < 0 ? -1 : std::min<std::int64_t>(p, c.pixels), expected) << "sample " << s;
      if (expected >= 0 && expected < static_cast<std::int64_t>(c.pixels)) ++held[expected];
    }
    // Every sample in view is in one pixel; the pixels hold as many as each other to within one,
    // or one each when there are fewer samples than pixels.
    std::uint64_t total = 0, least = c.count, most = 0;
    for (const std::uint64_t h : held) {
      total += h;
      least = std::min(least, h);
      most = std::max(most, h);
    }
    ASSERT_EQ(total, c.count);
    if (c.count >= c.pixels) {
      EXPECT_EQ(least, c.count / c.pixels);
      EXPECT_LE(most, least + 1);
    } else {
      EXPECT_EQ(most, 1u);
    }
  }
}

// Blocks of `unit` samples from `origin` on, at least one a pixel, as the pyramid's finest
// level (origin 1) and a stretch's columns (origin at or before the view) are drawn.
TEST(PixelGrid, EachBlockIsThePixelsItsMiddleFallsInAndTheEndsHoldTheirBlocks) {
  for (const grid_case& c : grid_cases) {
    for (const std::uint64_t unit : {1, 3, 128}) {
      if (unit * c.pixels > c.count) continue;
      for (const std::uint64_t origin : {std::uint64_t{1}, c.from > 40 ? c.from - 37 : c.from}) {
        const pixel_grid g{c.from, c.count, c.pixels};
        SCOPED_TRACE(std::to_string(c.count) + " samples from " + std::to_string(c.from) + " on " +
                     std::to_string(c.pixels) + " pixels, blocks of " + std::to_string(unit) +
                     " from " + std::to_string(origin));
        const std::uint64_t last = c.from + c.count - 1;
        const std::uint64_t blocks = (last - origin) / unit + 1 + 2;  // two past the view
        const std::uint64_t first_block = (c.from - origin) / unit;
        const std::uint64_t last_block = (last - origin) / unit;
        // The model: each block's pixel by its middle, the first and last pixel holding the
        // blocks of the view's ends.
        std::vector<std::vector<std::uint64_t>> mine(c.pixels);
        for (std::uint64_t k = first_block; k <= last_block; ++k) {
          const auto start = static_cast<std::int64_t>(origin + k * unit);
          const std::int64_t twice =
              2 * (start - static_cast<std::int64_t>(c.from)) + static_cast<std::int64_t>(unit);
          std::int64_t q = model_pixel(g, twice);
          if (k == first_block) q = std::max<std::int64_t>(q, 0);
          if (k == last_block) q = std::min<std::int64_t>(q, c.pixels - 1);
          if (q >= 0 && q < static_cast<std::int64_t>(c.pixels))
            mine[static_cast<std::size_t>(q)].push_back(k);
        }
        std::uint64_t next = first_block;
        for (std::uint64_t p = 0; p < c.pixels; ++p) {
          const block_span s = blocks_in(g, origin, unit, blocks, p);
          ASSERT_FALSE(mine[p].empty()) << "pixel " << p;
          EXPECT_EQ(s.first, mine[p].front()) << "pixel " << p;
          EXPECT_EQ(s.end, mine[p].back() + 1) << "pixel " << p;
          EXPECT_EQ(s.first, next) << "pixel " << p << " follows the one before";
          next = s.end;
        }
        EXPECT_EQ(next, last_block + 1);
      }
    }
  }
}

}  // namespace
}  // namespace sampledump
