/*
 * Supplies in-memory inputs and runs them through the decoder under test or the reference decoder,
 * each giving its text and status as a dump_result that can be compared. One source hands over a
 * plain range; the other cuts its bytes into pieces and can fail partway, and also serves as a
 * stdio stream for the reference decoder.
 */
#include "io_kit.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "generate/generator.h"
#include "reference_decoder.h"

namespace sampledump::testing {

bytes join(std::initializer_list<bytes> parts) {
  bytes all;
  for (const bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

bytes recording(std::initializer_list<bytes> records) {
  bytes all{'K', 'M', '0', '1'};
  for (const bytes& record : records) all.insert(all.end(), record.begin(), record.end());
  return all;
}

int append_to_string(void* context, const char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

// Hands out the front of the range.
static std::ptrdiff_t read_memory(void* context, unsigned char* into, std::size_t capacity) {
  auto* range = static_cast<memory_range*>(context);
  const std::size_t take = std::min(capacity, range->size);
  // An empty vector's data may be null, which memcpy must not be given even for zero bytes.
  if (take) std::memcpy(into, range->data, take);
  // The caller's own range shrinks, so it can be read through only once; after that each read
  // returns 0, the end of the data.
  range->data += take;
  range->size -= take;
  return static_cast<std::ptrdiff_t>(take);
}

byte_source memory_source(memory_range& range) { return {read_memory, &range}; }

static std::ptrdiff_t read_piece(void* context, unsigned char* into, std::size_t capacity) {
  auto& s = *static_cast<piece_source*>(context);
  // With fail_at 10, chunk 4, no seed and a longer file, large enough reads give 4, 4 and 2 bytes,
  // then -1. A fail_at equal to the file's size turns its end into a failure.
  if (s.given >= s.fail_at) return -1;
  std::size_t chunk = s.chunk;
  // A nonzero seed makes each read's limit 1 to chunk bytes, so chunk must not be 0 here. The seed
  // steps on with every read, and the same starting seed repeats the same limits.
  if (s.seed) {
    std::mt19937_64 counts(s.seed++);
    chunk = 1 + counts() % s.chunk;
  }
  const std::size_t take =
      std::min({capacity, chunk, s.fail_at - s.given, s.file->size() - s.given});
  std::copy_n(s.file->begin() + static_cast<std::ptrdiff_t>(s.given), take, into);
  s.given += take;
  return static_cast<std::ptrdiff_t>(take);
}

byte_source pieces(piece_source& source) { return {read_piece, &source}; }

// The stdio face of read_piece.
static ssize_t read_piece_cookie(void* context, char* into, std::size_t capacity) {
  return read_piece(context, reinterpret_cast<unsigned char*>(into), capacity);
}

// The stream keeps only a pointer to the source, which must outlive it.
std::FILE* piece_file(piece_source& source) {
  cookie_io_functions_t io{};
  io.read = read_piece_cookie;
  return fopencookie(&source, "rb", io);
}

// The static stream and sink are shared by all calls and reopened in each, so calls must not
// overlap.
dump_result dump_source(byte_source source, const char* path) {
  static byte_stream in;  // 128 KiB each: kept off the stack
  static line_sink out;
  std::string text;
  open_stream(in, source);
  open_sink(out, append_to_string, &text);
  const int status = dump_recording(in, out, path);
  flush_sink(out);
  return {text, status};
}

dump_result dump_bytes(const bytes& file, const char* path) {
  memory_range range{file.data(), file.size()};
  return dump_source(memory_source(range), path);
}

// Takes over the input stream and closes it.
dump_result reference_file(std::FILE* in, const char* path) {
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  if (!in || !out) std::abort();
  const int status = reference_dump(in, out, path);
  std::fclose(in);
  // Closing brings text and length up to date, so the result is built only after this; the buffer
  // is then ours to free.
  std::fclose(out);
  dump_result result{std::string(text, length), status};
  std::free(text);
  return result;
}

dump_result reference_bytes(const bytes& file, const char* path) {
  piece_source whole{&file, SIZE_MAX};
  return reference_file(piece_file(whole), path);
}

std::vector<std::string> generator_profiles() {
  std::vector<std::string> names;
  for (const generator::profile& p : generator::profiles()) names.emplace_back(p.name);
  return names;
}

// An unknown profile gives an empty result, with no header.
bytes generate_recording(const std::string& profile, int seed, std::size_t size) {
  const generator::profile* kind = generator::find_profile(profile);
  if (!kind) return {};
  generator::generator g;
  generator::start_recording(g, *kind, static_cast<std::uint64_t>(seed), size);
  bytes file(size);
  std::size_t at = 0;
  while (const std::size_t n = generator::next_bytes(g, file.data() + at, size - at)) at += n;
  return file;
}

}  // namespace sampledump::testing
