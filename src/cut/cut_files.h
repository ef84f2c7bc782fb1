// The cut over files: a piece, pieces of a count of samples or of a duration each, or inputs
// joined, read from paths and written to temporaries beside their destinations that are
// renamed once whole. Every input is opened and every output checked before anything is
// written: an output that is an input, or that exists when it may not be replaced, is refused.
//
// A piece's range is resolved as every program resolves one (time/resolve.h), with the same
// messages. By sample numbers it is cut in the same pass that checks it, so the input may be a
// pipe. By time it takes two passes over a file: the resolver's, then the cut's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cut/cut.h"
#include "platform/platform.h"
#include "time/address.h"

namespace sampledump {

struct cut_request {
  std::vector<std::string> inputs;  // one; more for a join
  std::string output;               // a path or "-" for standard output; for pieces, a prefix
  std::uint64_t from = 1;           // the samples of a piece, 1-based, both included
  std::uint64_t to = UINT64_MAX;    // UINT64_MAX: to the end
  std::uint64_t every = 0;          // samples in each piece, the last maybe fewer; 0: one piece
  bool join = false;
  bool force = false;  // an existing output may be replaced
  // Pieces of this long each on the time line, each starting at the first timed sample at or
  // after its boundary; 0: none.
  time_units every_time = 0;
  // The range as addresses, for cut_files, which resolves them into `from` and `to`.
  bool start_given = false;
  bool end_given = false;
  address start;
  address end;
};

// Called for each piece written, once it is whole: its input, its output ("-" for standard
// output) and what it took. A join calls it once for each input that gave samples.
using piece_fn = void (*)(void* context, const std::string& input, const std::string& output,
                          const piece_report& report);

struct cut_outcome {
  int status = 0;       // 0; 1 a failure while reading or writing; 2 refused, nothing written
  std::string message;  // what went wrong, naming the file
  std::string note;     // what a person should know of a range cut (a start in a gap)
};

// The path of piece `number` (from 1) of a split: "PREFIX-0001.km01", four digits or more.
std::string piece_path(const std::string& prefix, std::uint64_t number);

// Runs the request over inputs already open: one source for each of `request.inputs` (whose
// names the messages use) and the identity of each, to refuse an output that is an input. A
// range is `from` to `to`; one that the input does not hold is refused as the resolver refuses
// it, with no output.
cut_outcome cut_sources(const cut_request& request, const std::vector<byte_source>& sources,
                        const std::vector<file_identity>& identities, piece_fn on_piece,
                        void* context);

// Opens the inputs, resolves a range given by addresses, and runs the request. A range by time
// on an input that cannot be read twice (a pipe) is refused with status 2. On a failure, the output
// being written is left as it was and its temporary removed; the pieces of a split written before
// it stay, each whole.
cut_outcome cut_files(const cut_request& request, piece_fn on_piece, void* context);

}  // namespace sampledump
