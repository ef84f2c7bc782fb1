/*
 * Runs one cut into a file beside the input and flattens all it yields into a single string: the
 * piece reports as they arrive, then the outcome, then, on status 0, the bytes read back from the
 * output.
 */
#include "cut_as_text.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cut/cut_files.h"

namespace sampledump::testing {

std::string cut_as_text(const std::string& path, std::uint64_t from, std::uint64_t to,
                        const parallel_options& parallel) {
  cut_request rq;
  rq.inputs = {path};
  rq.output = path + ".piece";
  rq.force = true;
  rq.signals = false;
  rq.from = from;
  rq.to = to;
  rq.to_given = to != UINT64_MAX;
  rq.parallel = parallel;
  std::string text;
  // Captures nothing: the string to append to comes in as the context pointer handed to cut_files.
  const auto note = [](void* context, const std::string&, const std::string&,
                       const piece_report& p) {
    *static_cast<std::string*>(context) +=
        "samples " + std::to_string(p.first) + '-' + std::to_string(p.last) + " timed " +
        std::to_string(p.timed) + ' ' + std::to_string(p.first_day) + ' ' +
        std::to_string(time_of_day(p.first_time)) + ' ' + std::to_string(p.last_day) + ' ' +
        std::to_string(time_of_day(p.last_time)) + ' ';
  };
  const cut_outcome outcome = cut_files(rq, note, &text);
  text += std::to_string(outcome.status) + ' ' + outcome.message + ' ' + outcome.what;
  if (outcome.status == 0) {
    std::ifstream in(rq.output, std::ios::binary);
    text += " bytes ";
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs whatever the status; if no file was made, remove returns false and does not throw.
  std::filesystem::remove(rq.output);
  return text;
}

}  // namespace sampledump::testing
