// What a chunk of the parallel pass hands on to the next, and how the fold tells that a
// chunk's guess has met the true state: the clock's course, and the decoder's fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "record/decoder_state.h"
#include "record/format.h"
#include "time/timeline.h"

namespace sampledump {

// Whether two clocks judge every later step alike: both unstarted, or at the same last time,
// both before or both after their first steady step, and then with the same usual step. A
// clock started anywhere drifts towards the true one, the usual step being a running average,
// and on realistic data meets it exactly within a few records.
inline bool same_course(const timeline& a, const timeline& b) {
  if ((a.timed == 0) != (b.timed == 0)) return false;
  if (a.timed == 0) return true;
  if (a.last != b.last || (a.steady == 0) != (b.steady == 0)) return false;
  return a.steady == 0 || std::memcmp(&a.usual, &b.usual, sizeof a.usual) == 0;  // the bits
}

// The decoder state after a stretch of whole records read from the state `d`, given the count
// of each kind of record the stretch held: each field that a record of the stretch wrote as it
// was at the stretch's end, `end`, the others as in `d`.
inline void carry_state(decoder_state& d, const decoder_state& end,
                        const std::uint64_t (&records)[8]) {
  const auto any = [&](std::initializer_list<record_kind> kinds) {
    for (const record_kind kind : kinds)
      if (records[static_cast<std::size_t>(kind)]) return true;
    return false;
  };
  using k = record_kind;
  if (any({k::offsets})) std::memcpy(d.offset, end.offset, sizeof d.offset);
  if (any({k::timed_sample, k::sample})) std::memcpy(d.sample, end.sample, sizeof d.sample);
  if (any({k::timed_sample, k::tenths_long, k::tenths_short, k::words_long, k::words_short})) {
    d.hour = end.hour;
    d.minute = end.minute;
    d.second = end.second;
    d.subsecond = end.subsecond;
  }
  if (any({k::tenths_long, k::tenths_short})) {
    d.lead_bytes[0] = end.lead_bytes[0];
    d.tenths_1 = end.tenths_1;
    d.tenths_2 = end.tenths_2;
  }
  if (any({k::words_long, k::words_short})) std::memcpy(d.lead_bytes + 1, end.lead_bytes + 1, 3);
  if (any({k::tenths_long, k::words_long})) {
    d.word_1 = end.word_1;
    d.word_2 = end.word_2;
    d.long_1 = end.long_1;
    d.long_2 = end.long_2;
  }
}

}  // namespace sampledump
