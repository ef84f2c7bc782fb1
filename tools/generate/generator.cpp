#include "generator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "record/format.h"

namespace generator {

namespace {

using sampledump::body_lengths;
using sampledump::header_magic;
using sampledump::longest_record;

// True when setting the top bit of a tag never gives another tag, so stray_byte is sound.
constexpr bool tags_below_0x80() {
  for (std::size_t b = 0; b < body_lengths.size(); ++b)
    if (body_lengths[b] != 0 && b >= 0x80) return false;
  return true;
}
static_assert(tags_below_0x80(), "stray_byte moves tags up by 0x80");

std::uint64_t next_random(splitmix64& rng) {
  std::uint64_t z = (rng.state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

void put_be32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Stores v as 8 bytes in a fixed order, so output does not depend on the host.
void put_le64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void fill_random(splitmix64& rng, unsigned char* p, std::size_t n) {
  for (; n >= 8; n -= 8, p += 8) put_le64(p, next_random(rng));
  if (n > 0) {
    std::uint64_t v = next_random(rng);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  }
}

// Turns a random byte into a stray byte: tags (all below 0x80) move up by 0x80.
unsigned char stray_byte(std::uint64_t bits) {
  auto b = static_cast<unsigned char>(bits);
  return body_lengths[b] != 0 ? static_cast<unsigned char>(b | 0x80) : b;
}

void fill_stray(splitmix64& rng, unsigned char* p, std::size_t n) {
  fill_random(rng, p, n);
  for (std::size_t i = 0; i < n; ++i) p[i] = stray_byte(p[i]);
}

// One turn of a sine-like shape (a parabola per half turn), -16384..16384.
constexpr std::array<std::int16_t, 4096> make_shape() {
  std::array<std::int16_t, 4096> t{};
  for (std::int32_t i = 0; i < 4096; ++i) {
    std::int32_t x = (i < 2048 ? i : i - 4096) * 16;  // -32768..32752
    std::int32_t mag = x < 0 ? -x : x;
    t[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((x * (32768 - mag)) >> 14);
  }
  return t;
}

// A table built with integers, so identical everywhere, and cheap to read.
constexpr std::array<std::int16_t, 4096> wave_shape = make_shape();

// Turns the wave one step and returns its value scaled by 16384.
std::int32_t turn(wave& w) {
  w.phase += w.step;
  return w.amplitude * wave_shape[w.phase >> 20];
}

// Per-channel wave periods, amplitudes and offsets, chosen by the seed.
channel_waves make_signals(splitmix64& rng) {
  channel_waves s;
  for (int c = 0; c < 3; ++c) {
    std::uint64_t r = next_random(rng);
    std::uint32_t slow_period = 1500 + static_cast<std::uint32_t>(r % 4500);
    std::uint32_t fast_period = 100 + static_cast<std::uint32_t>((r >> 16) % 300);
    s.slow[c].step = 0xFFFFFFFFu / slow_period;
    s.fast[c].step = 0xFFFFFFFFu / fast_period;
    s.slow[c].phase = static_cast<std::uint32_t>(r >> 32);
    s.fast[c].phase = static_cast<std::uint32_t>(r >> 16);
    s.slow[c].amplitude = 50 + static_cast<std::int32_t>((r >> 40) % 41);
    s.fast[c].amplitude = 8 + static_cast<std::int32_t>((r >> 48) % 18);
    s.base[c] = static_cast<std::int32_t>((r >> 56) % 31) - 15;
  }
  return s;
}

// Advances the waves one sample and stores the three i8 samples, noise from bits.
void next_samples(channel_waves& s, std::uint64_t noise, unsigned char* out) {
  for (int c = 0; c < 3; ++c) {
    std::int32_t v = s.base[c] + ((turn(s.slow[c]) + turn(s.fast[c])) >> 14) +
                     static_cast<std::int32_t>((noise >> (3 * c)) & 7) - 4;
    if (v < -128) v = -128;
    if (v > 127) v = 127;
    out[c] = static_cast<unsigned char>(v);
  }
}

time_of_day make_clock(splitmix64& rng) {
  std::uint64_t r = next_random(rng);
  time_of_day c;
  c.hour = static_cast<std::uint8_t>(r % 24);
  c.minute = static_cast<std::uint8_t>((r >> 8) % 60);
  c.second = static_cast<std::uint8_t>((r >> 16) % 60);
  c.tick = static_cast<std::uint32_t>((r >> 24) & 0xFFFF);
  return c;
}

// Moves the clock forward by ticks (less than a second), wrapping at midnight.
void advance(time_of_day& c, std::uint32_t ticks) {
  c.tick += ticks;
  if (c.tick < 65536) return;
  c.tick -= 65536;
  if (++c.second < 60) return;
  c.second = 0;
  if (++c.minute < 60) return;
  c.minute = 0;
  if (++c.hour < 24) return;
  c.hour = 0;
}

// About 1/128 s, with a little jitter from bits.
void tick_on(generator& g, std::uint64_t bits) {
  advance(g.clock, 510 + static_cast<std::uint32_t>((bits >> 28) & 3));
}

// An A record at the current time; bits supply jitter and noise. An odd tick is 65536 or
// more, which a reader must still handle.
std::size_t put_timed_sample(generator& g, std::uint64_t bits, bool odd_tick, unsigned char* p) {
  tick_on(g, bits);
  p[0] = sampledump::tag_timed_sample;
  p[1] = g.clock.hour;
  p[2] = g.clock.minute;
  p[3] = g.clock.second;
  std::uint32_t tick = g.clock.tick;
  if (odd_tick) tick = static_cast<std::uint32_t>(next_random(g.rng)) | 0x10000u;
  put_be32(p + 4, tick);
  next_samples(g.signals, bits >> 16, p + 8);
  return 1 + sampledump::body_length(sampledump::tag_timed_sample);
}

// The mix's records, each made from the draw that chose it.

// The clock runs on regardless, so the next A record's time shows the untimed ones passing.
std::size_t mix_untimed(generator& g, std::uint64_t bits, unsigned char* p) {
  tick_on(g, bits);
  p[0] = sampledump::tag_sample;
  next_samples(g.signals, bits >> 16, p + 1);
  return 1 + sampledump::body_length(sampledump::tag_sample);
}

std::size_t mix_timed(generator& g, std::uint64_t bits, unsigned char* p) {
  return put_timed_sample(g, bits, ((bits >> 32) & 511) == 0, p);
}

// Small offsets, -16..15.
std::size_t mix_offsets(generator&, std::uint64_t bits, unsigned char* p) {
  for (int c = 0; c < 3; ++c)
    p[1 + c] =
        static_cast<unsigned char>(static_cast<std::int32_t>((bits >> (16 + 5 * c)) & 31) - 16);
  p[0] = sampledump::tag_offsets;
  return 1 + sampledump::body_length(sampledump::tag_offsets);
}

template <unsigned char tag>
std::size_t mix_random_body(generator& g, std::uint64_t, unsigned char* p) {
  p[0] = tag;
  fill_random(g.rng, p + 1, body_lengths[tag]);
  return 1u + body_lengths[tag];
}

std::size_t mix_stray(generator&, std::uint64_t bits, unsigned char* p) {
  p[0] = stray_byte(bits >> 16);
  return 1;
}

constexpr mix_share mix_table[] = {
    {870, "untimed samples (a): three slow waves plus noise", mix_untimed},
    {60, "timed samples (A), the time advancing steadily; one in 512 with a tick of 65536 or more",
     mix_timed},
    {20, "offsets (C), -16 to 15", mix_offsets},
    {10, "G records, random bodies", mix_random_body<sampledump::tag_tenths_long>},
    {10, "g records, random bodies", mix_random_body<sampledump::tag_tenths_short>},
    {10, "R records, random bodies", mix_random_body<sampledump::tag_words_long>},
    {10, "r records, random bodies", mix_random_body<sampledump::tag_words_short>},
    {10, "stray bytes", mix_stray},
};

constexpr unsigned total_thousandths() {
  unsigned sum = 0;
  for (const mix_share& share : mix_table) sum += share.thousandths;
  return sum;
}
static_assert(total_thousandths() == 1000, "the mix's shares add up to the whole");

std::size_t next_mix(generator& g, unsigned char* p) {
  const std::uint64_t bits = next_random(g.rng);
  auto pick = static_cast<unsigned>(((bits & 0xFFFF) * 1000) >> 16);  // 0..999
  for (const mix_share& share : mix_table) {
    if (pick < share.thousandths) return share.write(g, bits, p);
    pick -= share.thousandths;
  }
  return mix_stray(g, bits, p);  // not reached: the shares cover 0..999
}

std::size_t next_timed(generator& g, unsigned char* p) {
  return put_timed_sample(g, next_random(g.rng), false, p);
}

// Noisy: untimed samples and one timed in 16, every value uniformly random from -128 to 127,
// so the printed numbers have one to four characters in no order.
std::size_t next_noisy(generator& g, unsigned char* p) {
  const std::uint64_t bits = next_random(g.rng);
  tick_on(g, bits);
  unsigned char* values = p + 1;
  std::size_t length = 1 + sampledump::body_length(sampledump::tag_sample);
  p[0] = sampledump::tag_sample;
  if ((bits >> 60) == 0) {
    p[0] = sampledump::tag_timed_sample;
    p[1] = g.clock.hour;
    p[2] = g.clock.minute;
    p[3] = g.clock.second;
    put_be32(p + 4, g.clock.tick);
    values = p + 8;
    length = 1 + sampledump::body_length(sampledump::tag_timed_sample);
  }
  for (int c = 0; c < 3; ++c) values[c] = static_cast<unsigned char>(bits >> (8 * c));
  return length;
}

// Realistic: what a recorder sampling at a steady rate writes over days. 256 samples a
// second, every 64th timed, from ten minutes or less before midnight, so that any recording
// of 1 MiB or more crosses one. Each channel is a wave of one and a half to four hours plus
// one of a minute or two plus noise, over most of the value range; a small offset change
// comes about once an hour. The clock jumps at the timed samples numbered by a power of two
// from 2^18 on (counted from 0): five minutes forward at an even power, two seconds back at
// an odd one. The file ends inside a timed sample record.
constexpr std::uint32_t realistic_ticks = 256;  // 65536 ticks a second
constexpr std::uint64_t realistic_timed_every = 64;
constexpr std::uint64_t first_clock_fault = std::uint64_t{1} << 18;
constexpr std::int32_t clock_gap_seconds = 300;
constexpr std::int32_t clock_step_back_seconds = -2;

// Moves the clock by whole seconds, either way, wrapping round the day.
void shift_clock(time_of_day& c, std::int32_t seconds) {
  constexpr std::int32_t day = 86400;
  std::int32_t s = ((c.hour * 60 + c.minute) * 60 + c.second + seconds) % day;
  if (s < 0) s += day;
  c.hour = static_cast<std::uint8_t>(s / 3600);
  c.minute = static_cast<std::uint8_t>(s / 60 % 60);
  c.second = static_cast<std::uint8_t>(s % 60);
}

void start_realistic(generator& g) {
  const std::uint64_t r = next_random(g.rng);
  g.clock = time_of_day{23, 50, 0, static_cast<std::uint32_t>((r >> 8) & 0xFFFF)};
  shift_clock(g.clock, static_cast<std::int32_t>(r % 120));
  const std::uint32_t samples_a_minute = 60 * 65536 / realistic_ticks;
  for (int c = 0; c < 3; ++c) {
    const std::uint64_t w = next_random(g.rng);
    const std::uint32_t slow_minutes = 90 + static_cast<std::uint32_t>(w % 150);
    const std::uint32_t fast_seconds = 30 + static_cast<std::uint32_t>((w >> 16) % 90);
    g.signals.slow[c] = {static_cast<std::uint32_t>(w >> 32),
                         0xFFFFFFFFu / (slow_minutes * samples_a_minute),
                         60 + static_cast<std::int32_t>((w >> 24) % 21)};
    g.signals.fast[c] = {static_cast<std::uint32_t>(w >> 20),
                         0xFFFFFFFFu / (fast_seconds * samples_a_minute / 60),
                         15 + static_cast<std::int32_t>((w >> 40) % 11)};
    g.signals.base[c] = static_cast<std::int32_t>((w >> 48) % 21) - 10;
  }
}

// Counts one more sample and moves the clock to it; returns its number, from 0.
std::uint64_t next_sample_number(generator& g) {
  const std::uint64_t n = g.samples++;
  if (n > 0) advance(g.clock, realistic_ticks);
  return n;
}

// The three values of the next sample: the waves plus noise from bits, -8 to 7.
void realistic_values(channel_waves& s, std::uint64_t bits, unsigned char* out) {
  for (int c = 0; c < 3; ++c) {
    std::int32_t v = s.base[c] + ((turn(s.slow[c]) + turn(s.fast[c])) >> 14) +
                     static_cast<std::int32_t>((bits >> (4 * c)) & 15) - 8;
    out[c] = static_cast<unsigned char>(std::clamp(v, -128, 127));
  }
}

std::size_t realistic_untimed(generator& g, std::uint64_t bits, unsigned char* p) {
  p[0] = sampledump::tag_sample;
  realistic_values(g.signals, bits, p + 1);
  return 1 + sampledump::body_length(sampledump::tag_sample);
}

std::size_t realistic_timed(generator& g, std::uint64_t sample, std::uint64_t bits,
                            unsigned char* p) {
  if (sample >= first_clock_fault && std::has_single_bit(sample))
    shift_clock(g.clock,
                std::countr_zero(sample) % 2 == 0 ? clock_gap_seconds : clock_step_back_seconds);
  p[0] = sampledump::tag_timed_sample;
  p[1] = g.clock.hour;
  p[2] = g.clock.minute;
  p[3] = g.clock.second;
  put_be32(p + 4, g.clock.tick);
  realistic_values(g.signals, bits, p + 8);
  return 1 + sampledump::body_length(sampledump::tag_timed_sample);
}

std::size_t next_realistic(generator& g, unsigned char* p) {
  const std::uint64_t bits = next_random(g.rng);
  if ((bits >> 44) == 0) {  // one draw in 2^20: offsets from -4 to 3
    p[0] = sampledump::tag_offsets;
    for (int c = 0; c < 3; ++c)
      p[1 + c] = static_cast<unsigned char>(static_cast<std::int32_t>((bits >> (3 * c)) & 7) - 4);
    return 1 + sampledump::body_length(sampledump::tag_offsets);
  }
  const std::uint64_t sample = next_sample_number(g);
  return sample % realistic_timed_every == 0 ? realistic_timed(g, sample, bits, p)
                                             : realistic_untimed(g, bits, p);
}

// The last n bytes: untimed samples until 7 to 10 bytes are left (or fewer from the start),
// then that much of a timed sample record, cut in its tick or its values.
std::size_t finish_realistic(generator& g, unsigned char* p, std::size_t n) {
  constexpr std::size_t untimed = 1 + sampledump::body_length(sampledump::tag_sample);
  constexpr std::size_t timed = 1 + sampledump::body_length(sampledump::tag_timed_sample);
  std::size_t used = 0;
  for (; n - used >= timed; used += untimed) {
    next_sample_number(g);
    realistic_untimed(g, next_random(g.rng), p + used);
  }
  unsigned char record[longest_record];
  const std::uint64_t sample = next_sample_number(g);
  realistic_timed(g, sample, next_random(g.rng), record);
  std::memcpy(p + used, record, n - used);
  return n;
}

// Faulty: a recorder whose clock has gone wrong. Fifteen samples in sixteen are timed, each
// at a time of day drawn at random, so the clock steps back, into the next day or hours
// forward at random from one timed sample to the next; the values are the mix's slow waves
// plus noise, and about one record in 4096 changes the offsets.
std::size_t next_faulty(generator& g, unsigned char* p) {
  const std::uint64_t bits = next_random(g.rng);
  if ((bits >> 52) == 0) return mix_offsets(g, bits, p);
  if ((bits >> 60) == 0) return mix_untimed(g, bits, p);
  const std::uint64_t when = next_random(g.rng);
  p[0] = sampledump::tag_timed_sample;
  p[1] = static_cast<unsigned char>(when % 24);
  p[2] = static_cast<unsigned char>((when >> 8) % 60);
  p[3] = static_cast<unsigned char>((when >> 16) % 60);
  put_be32(p + 4, static_cast<std::uint32_t>((when >> 32) & 0xFFFF));
  next_samples(g.signals, bits >> 16, p + 8);
  return 1 + sampledump::body_length(sampledump::tag_timed_sample);
}

constexpr profile profile_table[] = {
    {"mix", "every kind of record in the shares below; the channels plot as signals", next_mix},
    {"timed", "nothing but A records, time advancing by about 1/128 s each", next_timed},
    {"random", "the header followed by uniformly random bytes", nullptr},
    {"noisy", "untimed samples, one in 16 timed, values uniformly random from -128 to 127",
     next_noisy},
    {"realistic",
     "256 samples a second, every 64th timed, across midnights; slow signals with noise,\n"
     "             a few clock jumps, and a timed record cut by the end of the file",
     next_realistic, start_realistic, finish_realistic},
    {"faulty",
     "15 samples in 16 timed, each at a random time of day: a clock stepping back and\n"
     "             forth at random; the mix's waves, an offset change about every 4096 records",
     next_faulty},
};

// Copies the next n bytes of the random byte stream to p.
void stream_bytes(generator& g, unsigned char* p, std::size_t n) {
  byte_reserve& s = g.stream;
  for (; n > 0 && s.left > 0; --n, --s.left, s.word >>= 8)
    *p++ = static_cast<unsigned char>(s.word);
  for (; n >= 8; n -= 8, p += 8) put_le64(p, next_random(g.rng));
  if (n == 0) return;
  s.word = next_random(g.rng);
  s.left = 8;
  for (; n > 0; --n, --s.left, s.word >>= 8) *p++ = static_cast<unsigned char>(s.word);
}

// Random profile: fills a block from the byte stream; at the end a cut record becomes strays.
std::size_t fill_random_block(generator& g, unsigned char* buf, std::size_t cap,
                              std::uint64_t left) {
  // Keep at least longest_record for the last block, so a record cut by the end of the
  // file always starts inside it.
  std::size_t budget =
      left <= cap ? static_cast<std::size_t>(left)
                  : static_cast<std::size_t>(std::min<std::uint64_t>(cap, left - longest_record));
  stream_bytes(g, buf, budget);
  std::size_t at = g.owed;  // below longest_record, and every block is longer than that
  std::size_t start = at;   // last tag seen; only a tag can run past the end
  for (;;) {
    while (at < budget && body_lengths[buf[at]] == 0) ++at;  // strays: no jump chain
    if (at >= budget) break;
    start = at;
    at += 1u + body_lengths[buf[at]];
  }
  g.owed = at - budget;
  if (budget == left && g.owed > 0)
    for (std::size_t i = start; i < budget; ++i) buf[i] = stray_byte(buf[i]);
  return budget;
}

// Fills up to cap bytes with whole records; when left fits, ends the file exactly.
std::size_t fill_block(generator& g, unsigned char* buf, std::size_t cap, std::uint64_t left) {
  const record_writer next_record = g.kind->next_record;
  if (!next_record) return fill_random_block(g, buf, cap, left);
  const std::size_t budget = left < cap ? static_cast<std::size_t>(left) : cap;
  const bool last = budget == left;
  // The last block leaves a profile's own ending room for a record or two.
  const std::size_t room = last && g.kind->finish ? 2 * longest_record : longest_record;
  std::size_t used = 0;
  while (budget - used >= room) used += next_record(g, buf + used);
  if (!last) return used;  // more blocks follow
  if (g.kind->finish) return used + g.kind->finish(g, buf + used, budget - used);
  while (used < budget) {  // last block: whole records, then strays to the exact size
    unsigned char record[longest_record];
    std::size_t n = next_record(g, record);
    if (n > budget - used) {
      fill_stray(g.rng, buf + used, budget - used);
      return budget;
    }
    std::memcpy(buf + used, record, n);
    used += n;
  }
  return used;
}

}  // namespace

std::span<const profile> profiles() { return profile_table; }

const profile* find_profile(std::string_view name) {
  for (const profile& p : profile_table)
    if (p.name == name) return &p;
  return nullptr;
}

std::span<const mix_share> mix_shares() { return mix_table; }

void start_recording(generator& g, const profile& kind, std::uint64_t seed, std::uint64_t size) {
  g = generator{};
  g.kind = &kind;
  g.rng = splitmix64{seed};
  g.clock = make_clock(g.rng);
  g.signals = make_signals(g.rng);
  if (kind.start) kind.start(g);
  g.left = size;
}

std::size_t next_bytes(generator& g, unsigned char* out, std::size_t room) {
  std::size_t n = 0;
  if (g.header_at < sizeof header_magic) {
    n = std::min<std::uint64_t>({sizeof header_magic - g.header_at, g.left, room});
    std::memcpy(out, header_magic + g.header_at, n);
    g.header_at += n;
    g.left -= n;
    if (g.header_at < sizeof header_magic) return n;  // a cut header, or no room for more
  }
  if (g.left == 0) return n;
  const std::size_t more = fill_block(g, out + n, room - n, g.left);
  g.left -= more;
  return n + more;
}

}  // namespace generator
