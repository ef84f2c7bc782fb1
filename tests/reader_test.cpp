// The readers and primitives: field order, byte order, signedness, scaling, cut-short fields.
#include <gtest/gtest.h>

#include <cstdint>

#include "record/record_reader.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::memory_range;
using testing::memory_source;

// A stream over bytes held by the fixture.
struct stream_over {
  // Stores a pointer into content without copying it, so the bytes must outlive this object. That
  // is why the tests give them a name and do not pass a temporary.
  explicit stream_over(const bytes& content) : range{content.data(), content.size()} {
    open_stream(in, memory_source(range));
  }
  memory_range range;
  byte_stream in;
};

// Covers both edges of the formula. Tick 7 is the first to reach 1, as 70000 / 65537 passes 1
// while 60000 does not. Tick 65537 gives exactly 10000, one more than four digits hold. Tick
// 429497 is the first whose product passes 32 bits, and it drops back to 0.
TEST(ScaleTick, MapsTicksToFourSubsecondDigits) {
  struct {
    std::uint32_t tick, subsecond;
  } const cases[] = {
      {0, 0},        {1, 0},         {7, 1},          {65535, 9999}, {32768, 4999},
      {65536, 9999}, {65537, 10000}, {429496, 65534}, {429497, 0},   {4294967295u, 65534},
  };
  for (auto c : cases) EXPECT_EQ(scale_tick(c.tick), c.subsecond) << "tick " << c.tick;
}

TEST(ReadPrimitives, AssembleBigEndianFields) {
  bytes file{0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0xFE};
  stream_over s(file);
  // The three reads take 2, 4 and 1 bytes, which is the whole file, so the next read is the first
  // to find nothing.
  EXPECT_EQ(read_be16(s.in), 0x1234);
  EXPECT_EQ(read_be32(s.in), 0x89ABCDEFu);
  std::uint8_t u = 0;
  read_u8(s.in, u);
  EXPECT_EQ(u, 0xFE);
  EXPECT_FALSE(s.in.eof);  // only a read that finds nothing sets it
  read_u8(s.in, u);
  EXPECT_EQ(u, 0xFE);  // untouched
  EXPECT_TRUE(s.in.eof);
}

TEST(ReadPrimitives, CutShortFieldKeepsPresentBytesAsMostSignificant) {
  struct {
    bytes file;
    int width;
    std::uint32_t value;
  } const cases[] = {
      {{}, 16, 0},
      {{0xAB}, 16, 0xAB00},
      {{}, 32, 0},
      {{0xAB}, 32, 0xAB000000u},
      {{0xAB, 0xCD, 0xEF}, 32, 0xABCDEF00u},
  };
  for (const auto& c : cases) {
    stream_over s(c.file);
    const std::uint32_t value = c.width == 16 ? read_be16(s.in) : read_be32(s.in);
    EXPECT_EQ(value, c.value) << c.width << "-bit field of " << c.file.size() << " bytes";
    // Every case is at least one byte short, so each read runs into the end. That is no failure of
    // the source, so the error flag stays clear.
    EXPECT_TRUE(s.in.eof);
    EXPECT_FALSE(s.in.error);
  }
}

TEST(ReadPrimitives, FieldsAcrossBlockBoundary) {
  // Leaves one byte of the field in the first block and three in the next, so the reader has to
  // refill in the middle of a field.
  bytes file(stream_block_size - 1, 0);
  file.insert(file.end(), {0x01, 0x02, 0x03, 0x04});
  stream_over s(file);
  bytes skipped(stream_block_size - 1);
  ASSERT_EQ(read_bytes(s.in, skipped.data(), skipped.size()), skipped.size());
  EXPECT_EQ(read_be32(s.in), 0x01020304u);
}

// The body starts after the tag, as the readers expect. Its tick is 0x00008000 = 32768, which
// scales to 4999, and 0xFC is -4 as a signed byte.
TEST(Readers, ARecordFillsTimeScaledTickAndSignedSamples) {
  bytes body{0x0C, 0x05, 0x09, 0x00, 0x00, 0x80, 0x00, 0xFC, 0x02, 0x7F};
  stream_over s(body);
  decoder_state d;
  EXPECT_EQ(
      read_A(s.in, d.hour, d.minute, d.second, d.subsecond, d.sample[0], d.sample[1], d.sample[2]),
      0);
  EXPECT_EQ(d.hour, 12);
  EXPECT_EQ(d.minute, 5);
  EXPECT_EQ(d.second, 9);
  EXPECT_EQ(d.subsecond, 4999u);
  EXPECT_EQ(d.sample[0], -4);
  EXPECT_EQ(d.sample[1], 2);
  EXPECT_EQ(d.sample[2], 127);
}

TEST(Readers, TripleReadsSignedBytesInOrder) {
  bytes body{0x80, 0xFF, 0x7F};
  stream_over s(body);
  // All start at a value that none of the bytes has, so a field left unwritten would show.
  std::int8_t a = 1, b = 1, c = 1;
  EXPECT_EQ(read_triple(s.in, a, b, c), 0);
  EXPECT_EQ(a, -128);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 127);
}

// Each field has its own bytes, so two fields swapped or a byte order turned round changes a
// result.
TEST(Readers, GRecordFieldsInLayoutOrder) {
  bytes body{0x11,                     // lead byte
             0xFF, 0xF6,               // tenths -10 -> -1.0
             0x00, 0x19,               // tenths 25 -> 2.5
             0x17, 0x3B, 0x3A,         // 23:59:58
             0xFF, 0xFE,               // raw sub-second, not scaled
             0x12, 0x34,               // word 1
             0xDE, 0xAD, 0xBE, 0xEF,   // long 1
             0x56, 0x78,               // word 2
             0x01, 0x02, 0x03, 0x04};  // long 2
  stream_over s(body);
  decoder_state d;
  EXPECT_EQ(read_G(s.in, d.lead_bytes[0], d.tenths_1, d.tenths_2, d.hour, d.minute, d.second,
                   d.subsecond, d.word_1, d.long_1, d.word_2, d.long_2),
            0);
  EXPECT_EQ(d.lead_bytes[0], 0x11);
  // The bytes 0xFF 0xF6 must be taken as a signed 16-bit number: unsigned they would be 65526 and
  // give 6552.6.
  EXPECT_FLOAT_EQ(d.tenths_1, -1.0f);
  EXPECT_FLOAT_EQ(d.tenths_2, 2.5f);
  EXPECT_EQ(d.hour, 23);
  EXPECT_EQ(d.minute, 59);
  EXPECT_EQ(d.second, 58);
  // Well above 9999, which shows that the field is stored as read and does not go through the tick
  // scaling.
  EXPECT_EQ(d.subsecond, 0xFFFEu);
  EXPECT_EQ(d.word_1, 0x1234);
  EXPECT_EQ(d.long_1, 0xDEADBEEFu);
  EXPECT_EQ(d.word_2, 0x5678);
  EXPECT_EQ(d.long_2, 0x01020304u);
  EXPECT_FALSE(s.in.eof);  // exactly 22 bytes consumed

  // A g record is the first ten of those bytes and decodes them the same way.
  stream_over short_form(body);
  decoder_state g;
  read_g(short_form.in, g.lead_bytes[0], g.tenths_1, g.tenths_2, g.hour, g.minute, g.second,
         g.subsecond);
  // One lead byte, four bytes of tenths, three of time and two of sub-second; the position shows
  // that the reader stopped there although more bytes follow.
  EXPECT_EQ(short_form.in.pos, 10u);
  EXPECT_EQ(g.lead_bytes[0], d.lead_bytes[0]);
  // Exact equality is right for these floats, since both readers must turn the same two bytes into
  // the same number.
  EXPECT_EQ(g.tenths_1, d.tenths_1);
  EXPECT_EQ(g.tenths_2, d.tenths_2);
  EXPECT_EQ(g.subsecond, d.subsecond);
  EXPECT_EQ(g.second, d.second);
}

TEST(Readers, RRecordFieldsInLayoutOrder) {
  bytes body{0xA3, 0xA2, 0xA1,         // lead bytes 3, 2, 1
             0x01, 0x02, 0x03,         // 01:02:03
             0x80, 0x01,               // raw sub-second
             0x12, 0x34,               // word 1
             0xDE, 0xAD, 0xBE, 0xEF,   // long 1
             0x56, 0x78,               // word 2
             0x01, 0x02, 0x03, 0x04};  // long 2
  stream_over s(body);
  decoder_state d;
  // The lead bytes arrive in the order 3, 2, 1. Slot 0 is the one the G and g readers are given,
  // so the two families do not overwrite each other's lead bytes.
  EXPECT_EQ(read_R(s.in, d.lead_bytes[3], d.lead_bytes[2], d.lead_bytes[1], d.hour, d.minute,
                   d.second, d.subsecond, d.word_1, d.long_1, d.word_2, d.long_2),
            0);
  EXPECT_EQ(d.lead_bytes[3], 0xA3);
  EXPECT_EQ(d.lead_bytes[2], 0xA2);
  EXPECT_EQ(d.lead_bytes[1], 0xA1);
  EXPECT_EQ(d.hour, 1);
  EXPECT_EQ(d.minute, 2);
  EXPECT_EQ(d.second, 3);
  // The top bit is set to show that the sub-second is unsigned: with its sign extended it would be
  // 0xFFFF8001.
  EXPECT_EQ(d.subsecond, 0x8001u);
  EXPECT_EQ(d.word_1, 0x1234);
  EXPECT_EQ(d.long_1, 0xDEADBEEFu);
  EXPECT_EQ(d.word_2, 0x5678);
  EXPECT_EQ(d.long_2, 0x01020304u);
  EXPECT_FALSE(s.in.eof);

  stream_over short_form(body);
  decoder_state r;
  read_r(short_form.in, r.lead_bytes[3], r.lead_bytes[2], r.lead_bytes[1], r.hour, r.minute,
         r.second, r.subsecond);
  // Three lead bytes, three of time and two of sub-second.
  EXPECT_EQ(short_form.in.pos, 8u);
  EXPECT_EQ(r.lead_bytes[1], d.lead_bytes[1]);
  EXPECT_EQ(r.hour, d.hour);
  EXPECT_EQ(r.subsecond, d.subsecond);
}

// A source that fails at once.
std::ptrdiff_t fail_read(void*, unsigned char*, std::size_t) { return -1; }

// The source fails on its first read, so no byte arrives and the outputs keep their starting
// values. The failure is told by the return value and the error flag, while eof stays clear, so a
// caller can tell a failed read from the end of a file.
TEST(Readers, ReturnTheErrorIndicatorAndLeaveMissingBytesAlone) {
  byte_stream in;
  open_stream(in, {fail_read, nullptr});
  std::int8_t a = 5, b = 6, c = 7;
  EXPECT_NE(read_triple(in, a, b, c), 0);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(c, 7);
  EXPECT_TRUE(in.error);
  EXPECT_FALSE(in.eof);
}

}  // namespace
}  // namespace sampledump
