// make_recording: writes a deterministic recording file for sampledump.
//
// A recording is the 4-byte header "KM01" followed by records back to back, each one tag byte
// plus a fixed-length big-endian body; any other byte is a stray byte that stands alone. The
// header, the tags and the body lengths come from src/record/format.h, as the decoder reads
// them. This tool produces such files for tests and benchmarks:
//
//   make_recording [--profile mix|timed|random] [--seed N] [--size BYTES[K|M|G]] [OUTPUT]
//
// Profiles:
//   mix     realistic traffic: about 87% untimed sample records (a), 6% timed sample records
//           (A) whose time of day advances steadily, 2% offset records (C), 1% each of G, g,
//           R, r with random bodies, and 1% stray bytes. The three sample channels are slow
//           waves plus noise, so a plot of them looks like a signal. About one A record in 512
//           carries a tick of 65536 or more, which a reader must still handle.
//   timed   nothing but A records, time advancing by about 1/128 s each.
//   random  the header followed by uniformly random bytes.
//
// The output is exactly --size bytes (default 1 MiB). A size below 4 gives a truncated header,
// i.e. a deliberately bad file. Otherwise the file always ends on a record boundary: when the
// next record would not fit, the rest is filled with stray bytes. In the random profile only
// the bytes of a record cut by the end of the file differ from the random stream (they become
// strays). The same seed and profile with a smaller size give a prefix of the larger file,
// apart from its last record or so.
//
// The same seed gives the same bytes on every platform: the tool uses its own generator
// (splitmix64), integer arithmetic only, and stores multi-byte values byte by byte. It
// generates into a 1 MiB block and writes whole blocks, so memory stays constant and
// multi-gigabyte files are quick.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/format.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using sampledump::body_lengths;
using sampledump::header_magic;
using sampledump::longest_record;

constexpr const char* usage_text =
    "usage: make_recording [--profile mix|timed|random] [--seed N] "
    "[--size BYTES[K|M|G]] [OUTPUT]\n"
    "       make_recording --list-profiles\n";
constexpr std::size_t block_size = std::size_t{1} << 20;

// True when setting the top bit of a tag never gives another tag, so stray_byte is sound.
constexpr bool tags_below_0x80() {
  for (std::size_t b = 0; b < body_lengths.size(); ++b)
    if (body_lengths[b] != 0 && b >= 0x80) return false;
  return true;
}
static_assert(tags_below_0x80(), "stray_byte moves tags up by 0x80");

enum class profile_kind { mix, timed, random };

struct options {
  profile_kind profile = profile_kind::mix;
  std::uint64_t seed = 1;
  std::uint64_t size = std::uint64_t{1} << 20;
  std::string output = "-";
};

// splitmix64's state: tiny, fast and identical everywhere.
struct splitmix64 {
  std::uint64_t state;
};

// Returns the next 64 random bits.
std::uint64_t next_random(splitmix64& rng) {
  std::uint64_t z = (rng.state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Time of day as carried by A records; tick counts 1/65536 s.
struct time_of_day {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t tick = 0;
};

// One wave: a phase that turns by step each sample, scaled by amplitude.
struct wave {
  std::uint32_t phase = 0;
  std::uint32_t step = 0;
  std::int32_t amplitude = 0;
};

// Three sample channels, each the sum of a slow and a faster wave around a base.
struct channel_waves {
  wave slow[3];
  wave fast[3];
  std::int32_t base[3] = {};
};

// Random bytes handed out in order, so block boundaries never change the data.
struct byte_reserve {
  std::uint64_t word = 0;  // unused bytes of the last draw, next one lowest
  unsigned left = 0;
};

// Everything a profile needs to produce its next record.
struct generator {
  profile_kind profile;
  splitmix64 rng;
  time_of_day clock;
  channel_waves signals;
  byte_reserve stream;   // random profile: the byte stream
  std::size_t owed = 0;  // random profile: body bytes still due from the previous block
};

// Stores v as 4 big-endian bytes.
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

// Fills n bytes with random data.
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

// Fills n bytes with stray bytes.
void fill_stray(splitmix64& rng, unsigned char* p, std::size_t n) {
  fill_random(rng, p, n);
  for (std::size_t i = 0; i < n; ++i) p[i] = stray_byte(p[i]);
}

// Builds one turn of a sine-like shape (a parabola per half turn), -16384..16384.
constexpr std::array<std::int16_t, 4096> make_shape() {
  std::array<std::int16_t, 4096> t{};
  for (std::int32_t i = 0; i < 4096; ++i) {
    std::int32_t x = (i < 2048 ? i : i - 4096) * 16;  // -32768..32752
    std::int32_t mag = x < 0 ? -x : x;
    t[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((x * (32768 - mag)) >> 14);
  }
  return t;
}

// The wave shape as a table: integer-built, so identical everywhere, and cheap to read.
constexpr std::array<std::int16_t, 4096> wave_shape = make_shape();

// Turns the wave one step and returns its value scaled by 16384.
std::int32_t turn(wave& w) {
  w.phase += w.step;
  return w.amplitude * wave_shape[w.phase >> 20];
}

// Picks per-channel wave periods, amplitudes and offsets from the seed.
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

// Starts the clock at a seed-chosen time of day.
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

// Writes one A record at the current time; bits supply jitter and noise.
std::size_t emit_timed_sample(generator& g, std::uint64_t bits, bool odd_tick, unsigned char* p) {
  advance(g.clock, 510 + static_cast<std::uint32_t>((bits >> 28) & 3));
  p[0] = sampledump::tag_timed_sample;
  p[1] = g.clock.hour;
  p[2] = g.clock.minute;
  p[3] = g.clock.second;
  std::uint32_t tick = g.clock.tick;
  if (odd_tick) tick = static_cast<std::uint32_t>(next_random(g.rng)) | 0x10000u;
  put_be32(p + 4, tick);
  next_samples(g.signals, bits >> 16, p + 8);
  return 1 + body_length(sampledump::tag_timed_sample);
}

// Writes one record of the mix profile and returns its length.
std::size_t emit_mix(generator& g, unsigned char* p) {
  std::uint64_t bits = next_random(g.rng);
  auto pick = static_cast<std::uint32_t>(((bits & 0xFFFF) * 1000) >> 16);  // 0..999
  if (pick < 870) {  // a: untimed samples; the clock runs on regardless
    advance(g.clock, 510 + static_cast<std::uint32_t>((bits >> 28) & 3));
    p[0] = sampledump::tag_sample;
    next_samples(g.signals, bits >> 16, p + 1);
    return 1 + body_length(sampledump::tag_sample);
  }
  if (pick < 930) return emit_timed_sample(g, bits, ((bits >> 32) & 511) == 0, p);
  if (pick < 950) {  // C: small offsets, -16..15
    for (int c = 0; c < 3; ++c)
      p[1 + c] =
          static_cast<unsigned char>(static_cast<std::int32_t>((bits >> (16 + 5 * c)) & 31) - 16);
    p[0] = sampledump::tag_offsets;
    return 1 + body_length(sampledump::tag_offsets);
  }
  if (pick < 990) {  // G, g, R, r with random bodies
    static constexpr unsigned char tags[4] = {
        sampledump::tag_tenths_long, sampledump::tag_tenths_short, sampledump::tag_words_long,
        sampledump::tag_words_short};
    unsigned char tag = tags[(pick - 950) / 10];
    p[0] = tag;
    fill_random(g.rng, p + 1, body_lengths[tag]);
    return 1u + body_lengths[tag];
  }
  p[0] = stray_byte(bits >> 16);
  return 1;
}

// Writes the next record of the mix or timed profile (at most longest_record).
std::size_t emit_record(generator& g, unsigned char* p) {
  if (g.profile == profile_kind::mix) return emit_mix(g, p);
  return emit_timed_sample(g, next_random(g.rng), false, p);
}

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
  if (g.profile == profile_kind::random) return fill_random_block(g, buf, cap, left);
  std::size_t budget = left < cap ? static_cast<std::size_t>(left) : cap;
  std::size_t used = 0;
  while (budget - used >= longest_record) used += emit_record(g, buf + used);
  if (budget != left) return used;  // more blocks follow
  while (used < budget) {           // last block: whole records, then strays to the exact size
    unsigned char record[longest_record];
    std::size_t n = emit_record(g, record);
    if (n > budget - used) {
      fill_stray(g.rng, buf + used, budget - used);
      return budget;
    }
    std::memcpy(buf + used, record, n);
    used += n;
  }
  return used;
}

// Parses a whole string as an unsigned decimal number.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Parses a byte count with an optional K, M or G (powers of 1024) suffix.
std::optional<std::uint64_t> parse_size(std::string_view s) {
  unsigned shift = 0;
  if (!s.empty()) {
    switch (s.back()) {
      case 'K':
      case 'k': shift = 10; break;
      case 'M':
      case 'm': shift = 20; break;
      case 'G':
      case 'g': shift = 30; break;
      default: break;
    }
  }
  if (shift != 0) s.remove_suffix(1);
  auto v = parse_number(s);
  if (!v || *v > (UINT64_MAX >> shift)) return std::nullopt;
  return *v << shift;
}

// The profiles by name: the one list, which --list-profiles prints for the tests and the
// benchmarks.
constexpr struct {
  const char* name;
  profile_kind kind;
} profiles[] = {
    {"mix", profile_kind::mix},
    {"timed", profile_kind::timed},
    {"random", profile_kind::random},
};

// Parses a profile name.
std::optional<profile_kind> parse_profile(std::string_view s) {
  for (const auto& profile : profiles)
    if (s == profile.name) return profile.kind;
  return std::nullopt;
}

// Applies one option and its value; false when the value is bad.
bool apply_option(options& o, std::string_view name, std::string_view value) {
  if (name == "--profile") {
    auto p = parse_profile(value);
    if (p) o.profile = *p;
    return p.has_value();
  }
  if (name == "--seed") {
    auto v = parse_number(value);
    if (v) o.seed = *v;
    return v.has_value();
  }
  if (name == "--size") {
    auto v = parse_size(value);
    if (v) o.size = *v;
    return v.has_value();
  }
  return false;
}

// Reads the command line ("--opt value" or "--opt=value"); nullopt when it is invalid.
std::optional<options> parse_args(int argc, char** argv) {
  options o;
  bool have_output = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      std::string_view name = arg;
      std::string_view value;
      if (auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return std::nullopt;
      }
      if (!apply_option(o, name, value)) return std::nullopt;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return std::nullopt;  // unknown short option
    } else if (!have_output) {
      o.output = std::string(arg);
      have_output = true;
    } else {
      return std::nullopt;  // more than one output
    }
  }
  return o;
}

// Writes n bytes; false (with errno kept) on any failure.
bool write_all(std::FILE* f, const unsigned char* p, std::size_t n) {
  return std::fwrite(p, 1, n, f) == n;
}

// Prints a failure message naming the output and the reason, and returns 1.
int fail(const char* what, const std::string& name, int err) {
  std::fprintf(stderr, "make_recording: %s %s: %s\n", what, name.c_str(),
               err != 0 ? std::strerror(err) : "unknown error");
  return 1;
}

// Generates the whole file into f; false on a write error.
bool generate(const options& o, std::FILE* f) {
  std::vector<unsigned char> buf(block_size);
  std::size_t head =
      o.size < sizeof header_magic ? static_cast<std::size_t>(o.size) : sizeof header_magic;
  std::memcpy(buf.data(), header_magic, head);
  generator g{o.profile, splitmix64{o.seed}, time_of_day{}, channel_waves{}, byte_reserve{}, 0};
  g.clock = make_clock(g.rng);
  g.signals = make_signals(g.rng);
  std::uint64_t left = o.size - head;
  std::size_t used = head;
  for (;;) {
    std::size_t n = fill_block(g, buf.data() + used, block_size - used, left);
    left -= n;
    used += n;
    if (used > 0 && !write_all(f, buf.data(), used)) return false;
    used = 0;
    if (left == 0) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    }
    if (arg == "--list-profiles") {
      for (const auto& profile : profiles) std::printf("%s\n", profile.name);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  std::optional<options> opts = parse_args(argc, argv);
  if (!opts) {
    std::fputs(usage_text, stderr);
    return 2;
  }
  bool to_stdout = opts->output == "-";
  std::string name = to_stdout ? std::string("standard output") : opts->output;
  std::FILE* f = stdout;
  if (to_stdout) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // no newline translation
#endif
  } else {
    f = std::fopen(opts->output.c_str(), "wb");
    if (f == nullptr) return fail("cannot open", name, errno);
  }
  std::setvbuf(f, nullptr, _IONBF, 0);  // blocks are already large; skip the extra copy
  errno = 0;
  if (!generate(*opts, f)) {
    int err = errno;
    std::fclose(f);
    return fail("write error on", name, err);
  }
  errno = 0;
  if (std::fflush(f) != 0 || std::ferror(f)) {
    int err = errno;
    std::fclose(f);
    return fail("write error on", name, err);
  }
  if (std::fclose(f) != 0) return fail("write error on", name, errno);
  return 0;
}
