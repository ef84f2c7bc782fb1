// The cut over the parallel record pass against the one-thread cut: the same piece, byte for
// byte, the same report and the same messages, whatever the chunks and the range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cut/cut_parallel.h"
#include "cut_as_text.h"
#include "parallel/pass_options.h"
#include "record/format.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::generate_recording;

parallel_options chunks_of(std::uint64_t size) {
  parallel_options p;
  p.threads = 3;
  set_chunk_size(p, size);
  return p;
}

// Whether the pass takes the piece, rather than leaving it to one thread.
bool taken(const std::string& path, std::uint64_t from, std::uint64_t to,
           const parallel_options& parallel) {
  input_file file;
  EXPECT_TRUE(open_input(file, path.c_str()));
  parallel_piece piece;
  const bool found = find_piece_on_threads(file, static_cast<std::uint64_t>(input_size(file)), from,
                                           to, parallel, piece);
  close_input(file);
  return found;
}

// The samples a recording holds, as sampledump-info counts them: every A and a record.
std::uint64_t samples_of(const bytes& file) {
  std::uint64_t n = 0;
  for (std::size_t at = sizeof header_magic; at < file.size(); at += 1 + body_lengths[file[at]])
    n += file[at] == tag_sample || file[at] == tag_timed_sample;
  return n;
}

struct range {
  std::uint64_t from, to;
};

// Ranges whole, from and to near the start and the end, in the middle, of one sample, and the
// ones the input does not hold.
std::vector<range> ranges_of(std::uint64_t n) {
  return {{1, UINT64_MAX}, {1, n},     {2, UINT64_MAX}, {n / 3, 2 * n / 3}, {n / 2, n / 2},
          {n, UINT64_MAX}, {n - 1, n}, {5, n + 1},      {n + 1, n + 5},     {9, 4}};
}

void expect_same(const std::string& path, std::uint64_t n, const std::vector<std::uint64_t>& sizes,
                 const std::string& what) {
  parallel_options one;
  one.threads = 1;
  for (const range& r : ranges_of(n)) {
    const std::string want = testing::cut_as_text(path, r.from, r.to, one);
    for (const std::uint64_t size : sizes)
      EXPECT_EQ(testing::cut_as_text(path, r.from, r.to, chunks_of(size)), want)
          << what << ", samples " << r.from << " to " << r.to << ", chunks of " << size;
  }
}

std::string write_bytes(const bytes& content) { return testing::write_temp_file(content); }

TEST(ParallelCut, EveryProfileAgreesWithOneThread) {
  for (const std::string& profile : testing::generator_profiles()) {
    const bytes file = generate_recording(profile, 7, 96 * 1024);
    const std::string path = write_bytes(file);
    expect_same(path, samples_of(file), {250, 4099, 40000}, profile);
    // The realistic profile ends in an A record cut short, rebuilt from the state before it.
    EXPECT_TRUE(taken(path, 1, UINT64_MAX, chunks_of(4099))) << profile;
  }
}

TEST(ParallelCut, ChunkBoundaryAtEveryByte) {
  // Chunk sizes a byte apart move the k-th boundary k bytes: boundaries fall on every byte of
  // records of every kind, C records and days' ends among them, and the piece's first and last
  // samples lie in every place of a chunk.
  for (const std::string profile : {"mix", "faulty", "timed"}) {
    const bytes file = generate_recording(profile, 3, 12 * 1024);
    const std::string path = write_bytes(file);
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t s = 700; s < 740; ++s) sizes.push_back(s);
    expect_same(path, samples_of(file), sizes, profile);
  }
}

TEST(ParallelCut, FilesCutAtEveryByteNearTheEnd) {
  // The last record, cut short, is rebuilt or left out, whatever its kind and its length.
  for (const std::string profile : {"mix", "realistic"}) {
    const bytes file = generate_recording(profile, 3, 12 * 1024);
    for (std::size_t cut = file.size() - 2 * longest_record; cut < file.size(); ++cut) {
      const bytes piece(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      expect_same(write_bytes(piece), samples_of(piece), {733},
                  profile + " cut at " + std::to_string(cut));
    }
  }
}

TEST(ParallelCut, OffsetsBeforeTheFirstSampleComeFromTheChunksBefore) {
  // One C record at the start, then samples only: a piece far in writes it from the fold.
  bytes file(header_magic, header_magic + sizeof header_magic);
  file.insert(file.end(), {'C', 1, 2, 3});
  for (int i = 0; i < 2000; ++i)
    file.insert(file.end(), {'a', static_cast<unsigned char>(i), 7, 9});
  const std::string path = write_bytes(file);
  expect_same(path, 2000, {61, 500, 3001}, "one C record");
  EXPECT_TRUE(taken(path, 1500, 1600, chunks_of(500)));
}

TEST(ParallelCut, RecordCutByTheEndIsRebuiltOrLeftOut) {
  // The last record, cut short, keeps fields of the state before it: a sample is written whole
  // with them, anything else is left out. With an A record in the last chunk, the chunk's own
  // reading knows them; with none (`timed` false), the cut is one thread's.
  for (const bool timed : {true, false})
    for (const auto& [cut_tag, cut_body] :
         {std::pair{'a', 1}, std::pair{'a', 2}, std::pair{'A', 5}, std::pair{'G', 9}}) {
      bytes file(header_magic, header_magic + sizeof header_magic);
      file.insert(file.end(), {'A', 23, 59, 58, 0, 0, 0, 1, 4, 5, 6});
      for (int i = 0; i < 300; ++i) {
        file.insert(file.end(), {'a', static_cast<unsigned char>(i), 7, 9});
        if (timed && i % 50 == 49)
          file.insert(file.end(),
                      {'A', 0, 0, static_cast<unsigned char>(i / 50), 0, 0, 0, 2, 1, 2, 3});
      }
      file.push_back(static_cast<unsigned char>(cut_tag));
      file.insert(file.end(), static_cast<std::size_t>(cut_body), 8);
      const std::string path = write_bytes(file);
      const std::string what = std::string("cut ") + cut_tag + (timed ? ", timed" : "");
      expect_same(path, samples_of(file), {60, 301, 997}, what);
      const bool sample = cut_tag == 'a' || cut_tag == 'A';
      EXPECT_EQ(taken(path, 1, UINT64_MAX, chunks_of(301)), timed || !sample) << what;
    }
}

// Files on which no two walks meet: the pass leaves them to one thread, with the same piece.
// Appends what is written to a string; fails once `fail_after` bytes are out.
struct collected {
  std::string bytes;
  std::size_t fail_after = SIZE_MAX;
};
int collect(void* context, const char* data, std::size_t size) {
  auto& c = *static_cast<collected*>(context);
  if (c.bytes.size() + size > c.fail_after) return 28;  // ENOSPC
  c.bytes.append(data, size);
  return 0;
}

TEST(ParallelCut, BytesCopiedOnThreadsComeOutInOrder) {
  // Blocks of 512 KiB: ranges within one, across several, and ending on a block's end.
  bytes content(3 * 1024 * 1024 + 777);
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<unsigned char>(i * 7 + i / 4099);
  const std::string path = write_bytes(content);
  input_file file;
  ASSERT_TRUE(open_input(file, path.c_str()));
  const std::uint64_t block = 512 * 1024, size = content.size();
  for (const range& r : std::vector<range>{
           {0, size}, {5, size - 3}, {1, 4 * block + 1}, {block, 5 * block}, {100, 200}}) {
    for (const unsigned threads : {1u, 3u, 8u}) {
      collected c;
      piece_writer out;
      open_piece(out, collect, &c);
      EXPECT_TRUE(copy_input_bytes(file, r.from, r.to, out, threads));
      EXPECT_TRUE(c.bytes == std::string(content.begin() + r.from, content.begin() + r.to))
          << r.from << " to " << r.to << " on " << threads << " threads";
    }
  }
  // A write that fails stops the copy, on threads as on one.
  for (const unsigned threads : {1u, 3u}) {
    collected c;
    c.fail_after = block + 10;
    piece_writer out;
    open_piece(out, collect, &c);
    EXPECT_FALSE(copy_input_bytes(file, 0, size, out, threads)) << threads;
    EXPECT_EQ(out.error, 28) << threads;
    EXPECT_EQ(c.bytes.size(), block) << threads;
  }
  close_input(file);
}

TEST(ParallelCut, HostileFilesKeepTheOneThreadCut) {
  for (const std::string pattern : {"a", "A", "C", "aC", "Caaa"}) {
    bytes file(header_magic, header_magic + sizeof header_magic);
    while (file.size() < 16 * 1024) file.insert(file.end(), pattern.begin(), pattern.end());
    const std::string path = write_bytes(file);
    expect_same(path, samples_of(file), {97, 4096}, "pattern " + pattern);
    EXPECT_FALSE(taken(path, 1, UINT64_MAX, chunks_of(97))) << pattern;
  }
}

}  // namespace
}  // namespace sampledump
