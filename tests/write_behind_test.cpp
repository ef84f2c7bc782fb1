#include "sinks/write_behind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace sampledump {
namespace {

// An inner writer that keeps what it is given, and fails every write from the `fail_at`-th on.
struct kept_writes {
  std::string bytes;
  std::size_t writes = 0;
  std::size_t fail_at = SIZE_MAX;
  std::size_t unit = 1;  // every write should be a whole number of these
  bool split_a_unit = false;
};

int keep(void* context, const char* data, std::size_t size) {
  auto& k = *static_cast<kept_writes*>(context);
  if (++k.writes >= k.fail_at) return ENOSPC;
  k.bytes.append(data, size);
  if (size % k.unit) k.split_a_unit = true;
  return 0;
}

// Bytes that tell their place: a block handed over out of turn shows.
std::string numbered(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST(WriteBehind, WritesEveryByteInOrderWhateverThePieces) {
  const std::string all = numbered(5 * 1024 * 1024 + 13);  // past the ring, twice over
  for (std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{128 * 1024},
                            std::size_t{512 * 1024}, all.size()}) {
    kept_writes k;
    {
      write_behind w = start_write_behind(keep, &k);
      for (std::size_t at = 0; at < all.size(); at += piece) {
        const std::size_t n = std::min(piece, all.size() - at);
        ASSERT_EQ(w.write(w.context, all.data() + at, n), 0);
      }
      EXPECT_EQ(finish_write_behind(w), 0);
    }
    EXPECT_EQ(k.bytes, all) << "pieces of " << piece;
  }
}

TEST(WriteBehind, AFailedWriteIsReportedAndNothingIsWrittenAfterIt) {
  const std::string all = numbered(6 * 1024 * 1024);
  for (std::size_t fail_at : {std::size_t{1}, std::size_t{2}, std::size_t{9}}) {
    kept_writes k;
    k.fail_at = fail_at;
    write_behind w = start_write_behind(keep, &k);
    int seen = 0;
    for (std::size_t at = 0; at < all.size(); at += 64 * 1024)
      if (const int e = w.write(w.context, all.data() + at, 64 * 1024)) seen = e;
    EXPECT_EQ(finish_write_behind(w), ENOSPC) << "failing at write " << fail_at;
    EXPECT_TRUE(seen == 0 || seen == ENOSPC);
    EXPECT_EQ(k.writes, fail_at);  // the failed write was the last one tried
    EXPECT_EQ(k.bytes, all.substr(0, k.bytes.size()));
  }
}

// Units of 7 bytes in blocks of 100: each block holds 14 whole ones, whether they come through
// `write` or are written in place; many more blocks than the ring holds.
TEST(WriteBehind, UnitsArriveWholeAndInOrderThroughWriteOrInPlace) {
  constexpr std::size_t unit = 7;
  const std::string all = numbered(unit * 5000);
  for (const bool in_place : {false, true}) {
    kept_writes k;
    k.unit = unit;
    {
      write_behind w = start_write_behind(keep, &k, unit, 100);
      ASSERT_TRUE(w.state) << "a thread to write behind";
      std::size_t room = 0;
      char* at = nullptr;
      for (std::size_t from = 0; from < all.size(); from += unit) {
        if (!in_place) {
          ASSERT_EQ(w.write(w.context, all.data() + from, unit), 0);
          continue;
        }
        if (room < unit) {
          at = behind_room(w, unit, room);
          ASSERT_GE(room, unit);
        }
        std::memcpy(at, all.data() + from, unit);
        behind_filled(w, unit);
        at += unit;
        room -= unit;
      }
      EXPECT_EQ(finish_write_behind(w), 0);
    }
    EXPECT_EQ(k.bytes, all) << (in_place ? "in place" : "through write");
    EXPECT_FALSE(k.split_a_unit) << (in_place ? "in place" : "through write");
    EXPECT_GE(k.writes, all.size() / 98) << "blocks of 98 bytes, the 14 units that fit";
  }
}

TEST(WriteBehind, NothingWrittenFinishesAtOnce) {
  kept_writes k;
  write_behind w = start_write_behind(keep, &k);
  EXPECT_EQ(finish_write_behind(w), 0);
  EXPECT_EQ(finish_write_behind(w), 0);  // again, as the destructor does
  EXPECT_EQ(k.writes, 0u);
}

}  // namespace
}  // namespace sampledump
