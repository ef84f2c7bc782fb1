// The test kit: recordings in memory, byte sources that hand them out piece by piece or fail,
// a writer into a string, the generator and the reference decoder. Shared by the tests, the
// fuzzer and the micro-benchmarks, so each of them checks sampledump the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "command.h"

namespace sampledump::testing {

using bytes = std::vector<unsigned char>;

// Concatenates byte groups, so a fixture can be written a record to a line.
bytes join(std::initializer_list<bytes> parts);

// "KM01" followed by the given records.
bytes recording(std::initializer_list<bytes> records);

// A writer that appends everything to the std::string its context points to.
int append_to_string(void* context, const char* data, std::size_t size);

// A byte range held in memory, consumed front to back.
struct memory_range {
  const unsigned char* data;
  std::size_t size;
};

// A source over a memory range; the range advances as it is read.
byte_source memory_source(memory_range& range);

// Hands out a file `chunk` bytes a call, and fails once `fail_at` bytes are out: block ends
// and read errors anywhere in a record. With a nonzero `seed`, each call hands out a random
// count from 1 to `chunk` instead, the same counts for the same seed.
struct piece_source {
  const bytes* file;
  std::size_t chunk;
  std::size_t fail_at = SIZE_MAX;
  std::size_t given = 0;
  std::uint64_t seed = 0;
};
byte_source pieces(piece_source& source);

// The same pieces and failure as a stdio stream opened for reading, for the reference decoder.
std::FILE* piece_file(piece_source& source);

// The output and status of a decoder.
struct dump_result {
  std::string out;
  int status;
};

// sampledump's dump_recording over a byte source.
dump_result dump_source(byte_source source, const char* path = "test.km01");

// The same over bytes in memory.
dump_result dump_bytes(const bytes& file, const char* path = "test.km01");

// The reference decoder over a stdio stream, which it closes.
dump_result reference_file(std::FILE* in, const char* path = "test.km01");

// The reference decoder over bytes in memory.
dump_result reference_bytes(const bytes& file, const char* path = "test.km01");

// The names of the generator's profiles.
std::vector<std::string> generator_profiles();

// The generator's recording for a profile, seed and size; empty for an unknown profile.
bytes generate_recording(const std::string& profile, int seed, std::size_t size);

}  // namespace sampledump::testing
