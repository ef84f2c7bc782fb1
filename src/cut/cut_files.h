// The cut over files: a piece, pieces of a count of samples or of a duration each, or inputs
// joined, read from paths and written through the one writer (platform/writer.h): each to a
// temporary beside its destination, committed once whole, with no replace unless forced and
// then only over a regular file. Every input is opened and every output checked before
// anything is written: an output that is an input, or that exists when it may not be replaced,
// is refused. Standard output is held back until the piece is known to be whole: a failure
// writes nothing there either.
//
// A piece's range is resolved as every program resolves one (time/resolve.h), with the same
// messages. By sample numbers it is cut in the same pass that checks it, so the input may be a
// pipe. By time it takes two passes over a file: the resolver's, then the cut's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cut/cut.h"
#include "parallel/record_pass.h"
#include "platform/platform.h"
#include "time/address.h"

namespace sampledump {

struct cut_request {
  std::vector<std::string> inputs;      // one; more for a join
  std::string output;                   // a path or "-" for standard output; for pieces, a prefix
  bool dash_is_standard_input = false;  // an input "-" is standard input (the command line)
  std::uint64_t from = 1;               // the samples of a piece, 1-based, both included
  std::uint64_t to = UINT64_MAX;        // with to_given false, to the end
  bool to_given = false;                // `to` was asked for, and the input must hold it
  std::uint64_t every = 0;              // samples in each piece, the last maybe fewer; 0: one piece
  bool join = false;
  bool force = false;  // an existing output that is a regular file may be replaced
  // Signal handlers remove a temporary while one exists; false where the caller owns its
  // signals (Python).
  bool signals = true;
  const char* force_hint = "--force";  // how a refusal of an existing output says to replace it
  // Called between blocks of input; true stops the cut as a read error with errno EINTR, the
  // temporary removed. None: never.
  bool (*interrupted)(void* context) = nullptr;
  void* interrupt_context = nullptr;
  // The input's size in bytes where it is a regular file, else -1: the most pieces a split
  // can give, and so the width of their numbers.
  long long input_size = -1;
  // Pieces of this long each on the time line, each starting at the first timed sample at or
  // after its boundary; 0: none.
  time_units every_time = 0;
  // The range as addresses, for cut_files, which resolves them into `from` and `to`.
  // A piece of a regular file is found on these threads (parallel/record_pass.h); one by default.
  parallel_options parallel{1};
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
  std::string path;     // the file it names, when there is one, and what went wrong with it
  std::string what;
  std::string note;  // what a person should know of a range cut (a start in a gap)
  // Why an output was refused: exists (it may not be replaced) or not_replaced (it is never
  // replaced); none for any other outcome.
  write_refusal refusal = write_refusal::none;
  // The pieces of an earlier split under a forced split's prefix that it did not write over,
  // removed once the split was whole, so that no glob of the prefix picks them up.
  std::vector<std::string> removed;
};

// The path of piece `number` (from 1) of a split: "PREFIX-0001.km01", its number `width`
// digits wide.
std::string piece_path(const std::string& prefix, std::uint64_t number, int width = 4);

// The width of a split's piece numbers: enough digits for the most pieces its input can give,
// four at least, so that the shell's glob sorts them in their order. A file gives at most one
// piece for each sample it can hold (of four bytes each), or for each timed sample (eleven) in
// a split by time; a pipe, for each sample a count can number.
int piece_width(const cut_request& request);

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
