// Differential fuzz target: sampledump's decoding path against the plain reference decoder.
//
// The input is the whole file, header included. Each input is decoded twice by both sides:
// once handed out in one piece, and once in small chunks with a read error part-way, so the
// block-boundary and read-error paths see every input too. The chunk size and the failing
// position come from the input's last two bytes, which the fuzzer mutates like any other.
// Any difference in output bytes or status prints both and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/types.h>

#include "command.h"
#include "reference_decoder.h"

namespace {

// A file in memory read in chunks of at most `chunk` bytes; every read fails once `fail_at`
// bytes have been handed out.
struct scripted_file {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t chunk;
  std::size_t fail_at;
  std::size_t given = 0;
};

// Hands out the next chunk: its length, 0 at the end, -1 past the failing position.
std::ptrdiff_t read_scripted(scripted_file& f, void* into, std::size_t capacity) {
  if (f.given >= f.fail_at) return -1;
  std::size_t take = f.size - f.given;
  if (take > capacity) take = capacity;
  if (take > f.chunk) take = f.chunk;
  if (take > f.fail_at - f.given) take = f.fail_at - f.given;
  if (take) std::memcpy(into, f.data + f.given, take);
  f.given += take;
  return static_cast<std::ptrdiff_t>(take);
}

// The byte_source face of a scripted file.
std::ptrdiff_t read_source(void* context, unsigned char* into, std::size_t capacity) {
  return read_scripted(*static_cast<scripted_file*>(context), into, capacity);
}

// The stdio cookie face of a scripted file, for the reference decoder.
ssize_t read_cookie(void* context, char* into, std::size_t capacity) {
  return read_scripted(*static_cast<scripted_file*>(context), into, capacity);
}

// Collects the sink's blocks in a string.
int write_string(void* context, const char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

struct outcome {
  std::string out;
  int status;
};

// sampledump's driver over the scripted file.
outcome run_sampledump(scripted_file file) {
  static sampledump::byte_stream in;
  static sampledump::line_sink out;
  outcome result;
  sampledump::open_stream(in, {read_source, &file});
  sampledump::open_sink(out, write_string, &result.out);
  result.status = sampledump::dump_recording(in, out, "fuzz.km01");
  if (!sampledump::flush_sink(out)) std::abort();  // writing to a string cannot fail
  return result;
}

// The reference decoder over the same scripted file, through a stdio stream.
outcome run_reference(scripted_file file) {
  cookie_io_functions_t io{};
  io.read = read_cookie;
  std::FILE* in = fopencookie(&file, "rb", io);
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  if (!in || !out) std::abort();
  outcome result;
  result.status = reference_dump(in, out, "fuzz.km01");
  std::fclose(in);
  std::fclose(out);
  result.out.assign(text, length);
  std::free(text);
  return result;
}

// Prints a string with its control bytes escaped.
void print_escaped(const char* label, const std::string& text) {
  std::fprintf(stderr, "%s (%zu bytes): \"", label, text.size());
  for (unsigned char c : text) {
    if (c == '\n') std::fputs("\\n", stderr);
    else if (c == '\t') std::fputs("\\t", stderr);
    else if (c < 0x20 || c >= 0x7F) std::fprintf(stderr, "\\x%02x", c);
    else std::fputc(c, stderr);
  }
  std::fputs("\"\n", stderr);
}

// Runs both decoders on one scripted file; prints the difference and aborts if they disagree.
void compare(const scripted_file& file) {
  const outcome ours = run_sampledump(file);
  const outcome theirs = run_reference(file);
  if (ours.out == theirs.out && ours.status == theirs.status) return;
  std::size_t at = 0;
  while (at < ours.out.size() && at < theirs.out.size() && ours.out[at] == theirs.out[at]) ++at;
  if (file.fail_at == SIZE_MAX)
    std::fprintf(stderr, "decoders differ: chunk %zu, no read error\n", file.chunk);
  else
    std::fprintf(stderr, "decoders differ: chunk %zu, read error after %zu bytes\n", file.chunk,
                 file.fail_at);
  std::fprintf(stderr, "status: sampledump %d, reference %d; output differs at byte %zu\n",
               ours.status, theirs.status, at);
  print_escaped("sampledump", ours.out);
  print_escaped("reference ", theirs.out);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  compare({data, size, SIZE_MAX, SIZE_MAX});
  const std::size_t last = size ? data[size - 1] : 0;
  const std::size_t before_last = size > 1 ? data[size - 2] : 0;
  const std::size_t chunk = 1 + last % 16;
  const std::size_t fail_at = (before_last << 8 | last) % (size + 2);  // size + 1: no error
  compare({data, size, chunk, fail_at == size + 1 ? SIZE_MAX : fail_at});
  return 0;
}
