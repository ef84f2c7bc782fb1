// The cut over files when its input fails part-way: for every kind of run and failures at the
// header, in the first block and further on, the run ends with status 1 and a message, the
// output is left as it was and no temporary stays behind.
#include "cut/cut_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace sampledump {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::piece_source;

// The set keeps the names sorted, which the split test relies on to meet the pieces in the order
// of their numbers.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

cut_request request_of(std::vector<std::string> inputs, std::string output, std::uint64_t from,
                       std::uint64_t every, bool join, bool force) {
  cut_request request;
  request.inputs = std::move(inputs);
  request.output = std::move(output);
  request.from = from;
  request.every = every;
  request.join = join;
  request.force = force;
  return request;
}

TEST(CutFiles, ReadErrorLeavesTheOutputAsItWasAndNoTemporary) {
  const bytes file = testing::generate_recording("mix", 4, 400 * 1024);
  const bytes old_output = testing::recording({{0x61, 1, 2, 3}});
  const fs::path folder = fs::path(testing::write_temp_file(old_output, "old.km01")).parent_path();
  // Each run names in.km01 last because the failure is given to the last source. The runs onto
  // old.km01 set force, as that file already exists.
  struct {
    const char* name;
    cut_request request;
  } const runs[] = {
      {"piece", request_of({"in.km01"}, (folder / "old.km01").string(), 10, 0, false, true)},
      {"new piece", request_of({"in.km01"}, (folder / "new.km01").string(), 1000, 0, false, false)},
      {"join", request_of({"a.km01", "in.km01"}, (folder / "old.km01").string(), 1, 0, true, true)},
  };
  for (const auto& run : runs) {
    // Offsets 0 and 3 fall inside the four-byte header, 3000 in the first read of 65536 bytes, and
    // 300000 in the fifth, which starts at 262144.
    for (std::size_t fail_at :
         {std::size_t{0}, std::size_t{3}, std::size_t{3000}, std::size_t{300000}}) {
      const std::set<std::string> before = names_in(folder);
      // All inputs share one recording and only the last one fails, so in the join the message
      // must name the second input, not a.km01.
      std::vector<piece_source> given(run.request.inputs.size(), {&file, 65536});
      given.back().fail_at = fail_at;
      std::vector<byte_source> sources;
      // The sources keep working on the elements of given, so it must have its full size before
      // this loop and outlive the cut.
      for (piece_source& source : given) sources.push_back(testing::pieces(source));
      const std::vector<file_identity> identities(sources.size());
      const cut_outcome outcome = cut_sources(run.request, sources, identities, nullptr, nullptr);
      EXPECT_EQ(outcome.status, 1) << run.name << " failing at " << fail_at;
      EXPECT_NE(outcome.message.find("in.km01: read error"), std::string::npos) << outcome.message;
      // For the new piece this also shows that new.km01 was not created, since it is not in the
      // names taken before.
      EXPECT_EQ(names_in(folder), before) << run.name << " failing at " << fail_at;
      EXPECT_EQ(testing::read_file((folder / "old.km01").string()),
                std::string(old_output.begin(), old_output.end()));
    }
  }
}

TEST(CutFiles, SplitKeepsTheWholePiecesBeforeAReadError) {
  const bytes file = testing::generate_recording("realistic", 4, 400 * 1024);
  // The empty file is written only to get a folder; the loop over the names skips it.
  const fs::path folder = fs::path(testing::write_temp_file({}, "unused")).parent_path();
  piece_source source{&file, 65536, 300000};
  const cut_request request =
      request_of({"in.km01"}, (folder / "p").string(), 1, 2000, false, false);
  const cut_outcome outcome =
      cut_sources(request, {testing::pieces(source)}, {file_identity{}}, nullptr, nullptr);
  EXPECT_EQ(outcome.status, 1);
  std::string lines;
  std::size_t pieces = 0;
  for (const std::string& name : names_in(folder)) {
    if (name == "unused") continue;
    // The count goes up with each name, so a gap in the numbering or a leftover temporary stops
    // the test here.
    ASSERT_EQ(name, fs::path(piece_path("p", ++pieces, piece_width(request))).filename().string());
    const std::string piece = testing::read_file((folder / name).string());
    lines += testing::dump_bytes(bytes(piece.begin(), piece.end())).out;
  }
  // Without this the comparison below could pass on nothing, because an empty text is a prefix of
  // every text.
  EXPECT_GT(pieces, 1u);
  const std::string whole = testing::dump_bytes(file).out;
  EXPECT_EQ(whole.compare(0, lines.size(), lines), 0) << "the pieces are not the file's start";
}

}  // namespace
}  // namespace sampledump
