// A range of addresses (time/address.h) resolved on a recording's index, by the one resolver
// (time/resolve.h) fed the samples decoded again from a checkpoint on, with the overview's
// record loop. The caller reads the file: it is asked for the bytes from a checkpoint on, and
// hands over as many as it likes; whole pieces between checkpoints are decoded from them, so
// memory stays bounded whatever the range.
//
// The first checkpoint is the last one that no end can lie before: for a sample number, the last
// one before that sample; for a time, the last one whose clock stands before that time, among
// those before the clock's first step back, since until then no timed sample stood later than
// the latest. Ranges by sample numbers alone, and any range on a recording without timed
// samples, are resolved at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/recording_index.h"
#include "time/resolve.h"

namespace sampledump {

struct index_locate {
  range_resolver resolver;
  std::size_t next = 0;  // the checkpoint the next bytes are decoded from
  bool done = false;
  bool malformed = false;  // an address did not parse; result.message says why
  range_result result;
};

// Starts resolving `start` and `end` (empty: none) on the index; true when done already (a
// malformed address, or nothing to decode), with the result in l.result.
bool start_locate(const recording_index& rec, index_locate& l, std::string_view start,
                  std::string_view end);

// Where the bytes to decode next start in the file, and how many at least: the next piece
// between two checkpoints, or from the last checkpoint to the end of the data so far.
std::uint64_t locate_offset(const recording_index& rec, const index_locate& l);
std::uint64_t locate_least(const recording_index& rec, const index_locate& l);

// Decodes the `size` bytes at locate_offset (at least locate_least of them, fewer only at the
// end of the data), up to the last checkpoint they hold whole; true once the range is resolved,
// with the result in l.result.
bool locate_feed(const recording_index& rec, index_locate& l, const unsigned char* bytes,
                 std::size_t size);

}  // namespace sampledump
