// The recording generator: deterministic recordings for the demo, the tests and the benchmarks.
//
// A recording is the 4-byte header "KM01" followed by records back to back, each one tag byte
// plus a fixed-length big-endian body; any other byte is a stray byte that stands alone. The
// header, the tags and the body lengths come from src/record/format.h, as the decoder reads
// them.
//
// A recording is exactly the size asked for. A size below 4 gives a truncated header, i.e. a
// deliberately bad file. Otherwise the file ends on a record boundary: when the next record
// would not fit, the rest is filled with stray bytes. In the random profile only the bytes of
// a record cut by the end of the file differ from the random stream (they become strays). A
// profile with a `finish` writes its own last bytes instead: the realistic profile ends inside
// a timed sample record, as a recording does when its recorder stops mid-write. The same seed
// and profile with a smaller size give a prefix of the larger file, apart from its last record
// or so.
//
// The same seed gives the same bytes on every platform: the generator has its own random
// numbers (splitmix64), integer arithmetic only, and stores multi-byte values byte by byte.
// The bytes do not depend on how the caller cuts the output into blocks, so a program writes
// a file of any size through one fixed block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace generator {

struct generator;

// Writes the next record at p, which has room for the longest record; returns its length.
using record_writer = std::size_t (*)(generator& g, unsigned char* p);

// A profile: its name, a line for the help text, and how it makes its next record. A null
// writer means the header followed by uniformly random bytes, where records happen by chance.
// `start`, when set, gives the profile its own clock and signals after the common start;
// `finish`, when set, writes the file's last n bytes (any n, fewer than three longest records)
// in place of whole records and stray bytes.
struct profile {
  std::string_view name;
  std::string_view description;
  record_writer next_record;
  void (*start)(generator& g) = nullptr;
  std::size_t (*finish)(generator& g, unsigned char* p, std::size_t n) = nullptr;
};

// Every profile, in the order the programs list them.
std::span<const profile> profiles();

// The profile of that name, or nullptr.
const profile* find_profile(std::string_view name);

// One kind of record in the mix profile and its share, in thousandths of the records.
struct mix_share {
  unsigned thousandths;
  std::string_view what;
  std::size_t (*write)(generator& g, std::uint64_t bits, unsigned char* p);
};

// The mix profile's proportions: the one place they are written.
std::span<const mix_share> mix_shares();

struct splitmix64 {
  std::uint64_t state;
};

// Time of day as carried by A records; tick counts 1/65536 s.
struct time_of_day {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t tick = 0;
};

// A phase that turns by step each sample, scaled by amplitude.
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

struct generator {
  const profile* kind = nullptr;
  splitmix64 rng{0};
  time_of_day clock;
  channel_waves signals;
  std::uint64_t samples = 0;  // realistic profile: samples so far, timed and untimed
  std::uint64_t left = 0;     // bytes still to come, the header's included
  std::size_t header_at = 0;  // header bytes already out
  byte_reserve stream;        // random profile: the byte stream
  std::size_t owed = 0;       // random profile: body bytes still due from the previous block
};

// Starts a recording of `size` bytes.
void start_recording(generator& g, const profile& kind, std::uint64_t seed, std::uint64_t size);

// Writes the recording's next bytes into out, at most `room` of them, where room is at least
// the longest record's length or all that is left; returns how many, 0 once all are out.
std::size_t next_bytes(generator& g, unsigned char* out, std::size_t room);

}  // namespace generator
