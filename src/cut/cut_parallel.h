// A piece's range found by the parallel record pass (parallel/record_pass.h): where its bytes
// lie in the input, the offsets to write before them, and its report, each as the one-thread
// cut finds them.
//
// Every chunk is read by a worker with the cut's own loop, knowing nothing of what came before:
// its samples, its last C record, its first and last timed samples and the steps into the next
// day between them. Folded in order, those give each chunk's sample numbers, offsets and days.
// A sample's record lies in one chunk, so the chunk that holds the piece's first sample is read
// again from its start with the true state, up to that sample (its record's start and the offsets
// in force there), and so is the chunk that holds its last one when the piece ends before the input
// does (its record's end). The bytes between are the input's, copied as they are.
#pragma once

#include <cstdint>

#include "cut/cut.h"
#include "parallel/record_pass.h"
#include "platform/streams.h"
#include "record/format.h"

namespace sampledump {

struct parallel_piece {
  std::uint64_t samples = 0;  // the samples read, as the one-thread cut counts them
  std::uint64_t start = 0;    // the input's bytes start..end go out after the offsets
  std::uint64_t end = 0;
  std::int8_t offsets[3] = {0, 0, 0};  // in force at the first sample
  unsigned char tail[longest_record];  // then a sample that the end cut short, rebuilt
  std::size_t tail_length = 0;
  piece_report report;
};

// Finds the piece of samples `from` to `to` (UINT64_MAX: to the end of the input) of a
// recording in a regular file of `size` bytes. False when the pass does not take it, and the
// one-thread cut must: one chunk, a range that the input does not hold, a sample cut short by
// the end of the input with no whole A record before it in its chunk, a file that is no
// recording, or a read that failed.
bool find_piece_on_threads(const input_file& file, std::uint64_t size, std::uint64_t from,
                           std::uint64_t to, const parallel_options& options,
                           parallel_piece& piece);

// Writes the input's bytes `from` to `to` to `out`, read ahead on `threads` threads and
// written in order on the calling one; false once a read or a write failed (errno says why a
// read failed, as on one thread).
bool copy_input_bytes(const input_file& file, std::uint64_t from, std::uint64_t to,
                      piece_writer& out, unsigned threads = 1);

}  // namespace sampledump
