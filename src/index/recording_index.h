// The index of a recording: fed in pieces of any size, run through the record loop into the
// overview (overview.h), an envelope pyramid (index/pyramid.h) and checkpoints, so that a view of
// any range draws from the pyramid, and a range too fine for it is decoded again from the
// checkpoint before it (index/stretch.h). Memory stays bounded whatever the recording's length.
//
// A reader hands a file over in pieces whose ends fall anywhere, and a followed file grows
// while it is read, so a piece is decoded only up to the end of its last whole record; the bytes
// of a record cut by the piece's end wait for the next piece. Only when the data ends for now
// is such a record read, as the tool reads a record cut by the end of the file, into copies of
// the state and the overview, so that more bytes can still complete it.
//
// Samples are numbered from 1, as the overview numbers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "index/column_view.h"
#include "index/kept_values.h"
#include "index/pyramid.h"
#include "overview/overview.h"
#include "record/decoder_state.h"

namespace sampledump {

// Bytes decoded in whole records, piece by piece.
struct decode_run {
  decoder_state state;
  std::vector<unsigned char> work;  // the bytes not yet decoded, then room for the next piece
  std::size_t pending = 0;          // bytes at the front of `work` not yet decoded
  std::uint64_t offset = 0;         // file offset of work[0]
};

// How many blocks the finest level may hold before it is folded into the next, and how many
// checkpoints there may be before every other one is dropped: together about 30 MB at most;
// and how many samples' values are kept.
struct memory_limits {
  std::size_t finest_blocks = std::size_t{1} << 19;
  std::size_t checkpoints = std::size_t{1} << 14;
  // The samples whose values are kept, 4 bytes each (index/kept_values.h): 16 MiB at most.
  std::uint64_t kept_values = std::uint64_t{1} << 22;
};

// The clock's faults an index keeps, in order, for the time axis (time/time_axis.h): a few
// hundred KB at most. Its summary lists as many as sampledump-info lists.
inline constexpr std::size_t kept_events = 4096;

// Samples in a block of the finest level when a recording starts, and between checkpoints.
inline constexpr int finest_shift = 7;
inline constexpr std::uint64_t first_checkpoint_every = 4096;

// Each channel's figures over the samples before a checkpoint; their sums and sums of squares
// give those of the samples between two checkpoints exactly.
struct checkpoint_sums {
  channel_stats channels[3];
};

struct recording_index {
  memory_limits limits;
  decode_run run;
  int header = 0;   // 0 still unread, 1 accepted, -1 not a recording
  overview whole;   // of the whole records decoded so far, with up to kept_events events
  overview paused;  // the same with the record cut by the last pause, if any
  bool fed_since_pause = false;  // `paused` is behind `whole`: bytes came after the pause
  envelope_pyramid pyramid;
  kept_values values;  // of the whole records' samples, while they are few
  std::vector<checkpoint> checkpoints;
  std::vector<checkpoint_sums> sums;  // one for each checkpoint
  std::uint64_t checkpoint_every = 0;
};

// Starts a recording: empty, header unread.
void start_recording(recording_index& rec, memory_limits limits = {});

// Starts the index of a range of a recording, from the record start `at` (its offset, the
// samples before it and the decoder's state there), for a recording of `samples` samples in
// all: its pyramid is a part (index/pyramid.h) whose blocks lie where the whole recording's do,
// and its values those of its own samples. Its bytes are fed from at.offset on.
void start_recording_part(recording_index& rec, const checkpoint& at, std::uint64_t samples,
                          memory_limits limits = {});

// Takes the pyramid and the values of the part `part`, whose range starts right after the whole
// records `rec` has decoded, into `rec`; false when its pyramid is too small to (append_part).
// The rest of the part's index (its overview, checkpoints, first timed samples and faults of
// the clock) is not taken.
bool append_recording_part(recording_index& rec, const recording_index& part);

// Room for `size` more bytes at the end of the bytes not yet decoded.
unsigned char* piece_room(decode_run& run, std::size_t size);

// Decodes the `size` bytes written into piece_room, up to the end of the last whole record.
// Returns rec.header: -1 once the file is known to be no recording.
int feed_recording(recording_index& rec, std::size_t size);

// The data ends here for now: reads a record cut by the end as the tool would, into
// rec.paused, without consuming it. A header still short of four bytes is no recording.
void pause_recording(recording_index& rec);

// Samples the tool prints for the bytes so far: those of whole records, and after a pause
// the cut record's; while bytes are fed after a pause, those of the whole records alone.
std::uint64_t sample_count(const recording_index& rec);

// The summary as JSON: the same keys and values as sampledump-info --json prints.
std::string summary_json(const recording_index& rec, const std::string& path);

// Columns over samples [from, to] from the pyramid, at most `width`, each exactly its pixel's
// samples while their values are kept; false when the range is finer than the pyramid holds.
bool index_columns(const recording_index& rec, std::uint64_t from, std::uint64_t to, int width,
                   column_view& out);

// The checkpoint with the most samples before sample `sample`.
const checkpoint& checkpoint_before(const recording_index& rec, std::uint64_t sample);

}  // namespace sampledump
