// Differential fuzz target: the cut against its plain model, the reference decoder's lines.
//
// The input is the whole file, header included. A piece of it, samples `from` to `to`, must
// print exactly lines from..to of the whole, as the reference decoder prints both; a range
// past the last sample must write nothing. The file split into pieces of `count` samples must
// print the whole's lines, piece after piece, and so must the pieces joined again. The input
// is read in chunks, so records cross block ends; the chunk size, the range and the count come
// from the input's last four bytes, which the fuzzer mutates like any other. Any difference
// prints what was cut and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cut/cut.h"
#include "io_kit.h"

namespace {

using sampledump::cut_reader;
using sampledump::cut_status;
using sampledump::piece_report;
using sampledump::piece_writer;
using sampledump::testing::bytes;
using sampledump::testing::piece_source;

int append_to_bytes(void* context, const char* data, std::size_t size) {
  auto& out = *static_cast<bytes*>(context);
  out.insert(out.end(), data, data + size);
  return 0;
}

std::string lines_of(const bytes& file) {
  return sampledump::testing::reference_bytes(file, "fuzz.km01").out;
}

std::uint64_t count_lines(const std::string& text) {
  std::uint64_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Lines from..to (1-based, both included) of `text`.
std::string lines_between(const std::string& text, std::uint64_t from, std::uint64_t to) {
  std::string out;
  std::uint64_t line = 1;
  for (char c : text) {
    if (line >= from && line <= to) out += c;
    line += c == '\n';
  }
  return out;
}

[[noreturn]] void report(const char* what, std::uint64_t a, std::uint64_t b, std::size_t chunk) {
  std::fprintf(stderr, "cut differs from the model: %s (%llu, %llu), read %zu bytes a time\n", what,
               static_cast<unsigned long long>(a), static_cast<unsigned long long>(b), chunk);
  std::abort();
}

void check_piece(cut_reader& r, const bytes& file, const std::string& whole, std::uint64_t from,
                 std::uint64_t to, std::size_t chunk) {
  piece_source source{&file, chunk};
  bytes out;
  piece_writer writer;
  sampledump::open_piece(writer, append_to_bytes, &out);
  const cut_status opened = sampledump::open_cut(r, sampledump::testing::pieces(source));
  const bool recording =
      file.size() >= 4 && file[0] == 'K' && file[1] == 'M' && file[2] == '0' && file[3] == '1';
  if (opened != (recording ? cut_status::done : cut_status::not_a_recording))
    report("header", from, to, chunk);
  if (!recording) return;
  sampledump::skip_samples(r, from - 1);
  piece_report got;
  const cut_status status = sampledump::copy_piece(r, to, writer, got);
  const std::uint64_t samples = count_lines(whole);
  if (from > samples) {
    if (status != cut_status::no_sample || !out.empty()) report("empty range", from, to, chunk);
    return;
  }
  if (status != cut_status::done || lines_of(out) != lines_between(whole, from, to))
    report("piece", from, to, chunk);
  if (got.first != from || got.last != (to < samples ? to : samples))
    report("reported range", got.first, got.last, chunk);
}

void check_split_and_join(cut_reader& r, const bytes& file, const std::string& whole,
                          std::uint64_t count, std::size_t chunk) {
  piece_source source{&file, chunk};
  if (sampledump::open_cut(r, sampledump::testing::pieces(source)) != cut_status::done) return;
  std::vector<bytes> pieces;
  std::string lines;
  for (std::uint64_t to = count; sampledump::find_piece(r); to += count) {
    pieces.emplace_back();
    piece_writer writer;
    sampledump::open_piece(writer, append_to_bytes, &pieces.back());
    piece_report got;
    if (sampledump::copy_piece(r, to, writer, got) != cut_status::done)
      report("split", count, to, chunk);
    lines += lines_of(pieces.back());
  }
  if (lines != whole) report("split lines", count, pieces.size(), chunk);
  bytes joined;
  piece_writer writer;
  sampledump::open_piece(writer, append_to_bytes, &joined);
  sampledump::start_piece_output(writer);
  for (const bytes& piece : pieces) {
    piece_source from_piece{&piece, chunk};
    sampledump::open_cut(r, sampledump::testing::pieces(from_piece));
    piece_report got;
    if (sampledump::copy_piece(r, UINT64_MAX, writer, got) != cut_status::done)
      report("join", count, pieces.size(), chunk);
  }
  if (lines_of(joined) != whole) report("joined lines", count, pieces.size(), chunk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto reader = std::make_unique<cut_reader>();
  const bytes file(data, data + size);
  const std::string whole = lines_of(file);
  const std::uint64_t samples = count_lines(whole);
  const auto tail = [&](std::size_t back) { return size >= back ? data[size - back] : 0u; };
  const std::size_t chunk = 1 + tail(1) % 32;
  const std::uint64_t from = 1 + tail(2) % (samples + 2);
  const std::uint64_t to = tail(3) == 0xFF ? UINT64_MAX : from + tail(3) % (samples + 1);
  const std::uint64_t count = 1 + tail(4) % 16;
  check_piece(*reader, file, whole, from, to, chunk);
  check_piece(*reader, file, whole, from, to, SIZE_MAX);
  check_split_and_join(*reader, file, whole, count, chunk);
  return 0;
}
