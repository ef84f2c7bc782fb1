// The straightforward design, kept deliberately plain: every field is one whole-element
// fread into a zeroed temporary, 16- and 32-bit fields go through ntohs and ntohl, and every
// line is one fprintf. State starts at zero; a field cut short by the end of the file keeps
// the bytes present (fread copies a partial element) as its most significant bytes.
#include "reference_decoder.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace {

struct state {
  std::uint8_t hour = 0, minute = 0, second = 0;
  std::uint32_t subsecond = 0;
  std::int8_t sample[3] = {}, offset[3] = {};
  std::uint8_t lead[4] = {};
  float tenths_1 = 0, tenths_2 = 0;
  std::uint16_t word_1 = 0, word_2 = 0;
  std::uint32_t long_1 = 0, long_2 = 0;
};

void u8(std::FILE* f, void* into) { std::fread(into, 1, 1, f); }

std::uint16_t be16(std::FILE* f) {
  std::uint16_t v = 0;
  std::fread(&v, 2, 1, f);
  return ntohs(v);
}

std::uint32_t be32(std::FILE* f) {
  std::uint32_t v = 0;
  std::fread(&v, 4, 1, f);
  return ntohl(v);
}

float tenths(std::FILE* f) {
  return static_cast<float>(static_cast<std::int16_t>(be16(f))) / 10.0f;
}

void time_of_day(std::FILE* f, state& s) {
  u8(f, &s.hour);
  u8(f, &s.minute);
  u8(f, &s.second);
  s.subsecond = be16(f);
}

void words(std::FILE* f, state& s) {
  s.word_1 = be16(f);
  s.long_1 = be32(f);
  s.word_2 = be16(f);
  s.long_2 = be32(f);
}

// Reads one record's body; returns the stream's error indicator.
int read_body(std::FILE* f, unsigned char tag, state& s) {
  switch (tag) {
    case 'A':
      u8(f, &s.hour);
      u8(f, &s.minute);
      u8(f, &s.second);
      s.subsecond = be32(f) * 10000u / 65537u;
      for (auto& v : s.sample) u8(f, &v);
      break;
    case 'a':
      for (auto& v : s.sample) u8(f, &v);
      break;
    case 'C':
      for (auto& v : s.offset) u8(f, &v);
      break;
    case 'G':
    case 'g':
      u8(f, &s.lead[0]);
      s.tenths_1 = tenths(f);
      s.tenths_2 = tenths(f);
      time_of_day(f, s);
      if (tag == 'G') words(f, s);
      break;
    case 'R':
    case 'r':
      u8(f, &s.lead[3]);
      u8(f, &s.lead[2]);
      u8(f, &s.lead[1]);
      time_of_day(f, s);
      if (tag == 'R') words(f, s);
      break;
    default: break;
  }
  return std::ferror(f);
}

}  // namespace

int reference_dump(std::FILE* in, std::FILE* out, const char* path) {
  unsigned char header[4] = {};
  const std::size_t got = std::fread(header, 1, 4, in);
  if (std::ferror(in)) {
    std::fprintf(out, "Error reading [%s]\n", path);
    return -1;
  }
  if (got != 4 || std::memcmp(header, "KM01", 4) != 0) {
    std::fprintf(out, "Incorrect input file\n");
    return -1;
  }
  state s;
  while (!std::feof(in)) {
    unsigned char tag;
    if (std::fread(&tag, 1, 1, in) != 1) {
      if (std::ferror(in)) break;
      continue;
    }
    if (read_body(in, tag, s)) break;
    const int v0 = s.offset[0] + s.sample[0], v1 = s.offset[1] + s.sample[1],
              v2 = s.offset[2] + s.sample[2];
    if (tag == 'A')
      std::fprintf(out, "%02d:%02d:%02d.%04d\t%d\t%d\t%d\n", s.hour, s.minute, s.second,
                   static_cast<int>(s.subsecond), v0, v1, v2);
    else if (tag == 'a')
      std::fprintf(out, "::\t%d\t%d\t%d\n", v0, v1, v2);
    if (std::ferror(out)) return -1;
  }
  if (std::ferror(in)) {
    std::fprintf(out, "Error reading [%s]\n", path);
    return -1;
  }
  return 0;
}
