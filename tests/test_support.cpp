#include "test_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sampledump::testing {

bytes join(std::initializer_list<bytes> parts) {
  bytes all;
  for (const bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

bytes recording(std::initializer_list<bytes> records) {
  bytes all{'K', 'M', '0', '1'};
  for (const bytes& record : records) all.insert(all.end(), record.begin(), record.end());
  return all;
}

int append_to_string(void* context, const char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

// Reads the next piece of a piece_source, or fails.
static std::ptrdiff_t read_piece(void* context, unsigned char* into, std::size_t capacity) {
  auto& s = *static_cast<piece_source*>(context);
  if (s.given >= s.fail_at) return -1;
  const std::size_t take =
      std::min({capacity, s.chunk, s.fail_at - s.given, s.file->size() - s.given});
  std::copy_n(s.file->begin() + static_cast<std::ptrdiff_t>(s.given), take, into);
  s.given += take;
  return static_cast<std::ptrdiff_t>(take);
}

byte_source pieces(piece_source& source) { return {read_piece, &source}; }

dump_result dump_source(byte_source source, const char* path) {
  static byte_stream in;
  static line_sink out;
  std::string text;
  open_stream(in, source);
  open_sink(out, append_to_string, &text);
  const int status = dump_recording(in, out, path);
  flush_sink(out);
  return {text, status};
}

bytes generate(const std::string& profile, int seed, std::size_t size) {
  const std::string command = std::string(MAKE_RECORDING) + " --profile " + profile + " --seed " +
                              std::to_string(seed) + " --size " + std::to_string(size);
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  bytes file(size);
  file.resize(std::fread(file.data(), 1, size, pipe));
  pclose(pipe);
  return file;
}

dump_result dump_bytes(const bytes& file, const char* path) {
  memory_range range{file.data(), file.size()};
  return dump_source(memory_source(range), path);
}

// Quotes a word for the shell.
static std::string quoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

static std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream all;
  all << file.rdbuf();
  return all.str();
}

static std::string temp_folder() {
  char pattern[] = "/tmp/sampledump-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

run_result run_shell(const std::string& script) {
  const std::string dir = temp_folder();
  const std::string command = "SAMPLEDUMP=" + quoted(SAMPLEDUMP_BINARY) + " sh -c " +
                              quoted(script) + " >" + dir + "/out 2>" + dir + "/err";
  const int raw = std::system(command.c_str());
  run_result result{slurp(dir + "/out"), slurp(dir + "/err"), -1};
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) result.status = 128 + WTERMSIG(raw);
  std::system(std::string("rm -rf ").append(quoted(dir)).c_str());
  return result;
}

run_result run_program(const std::vector<std::string>& args) {
  std::string script = "exec \"$SAMPLEDUMP\"";
  for (const std::string& arg : args) script.append(" ").append(quoted(arg));
  return run_shell(script);
}

// The folders write_temp_file made, removed when the test program ends.
struct temp_folders {
  std::vector<std::string> paths;
  ~temp_folders() {
    std::error_code ignored;
    for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
  }
};

std::string write_temp_file(const bytes& content, const std::string& name) {
  static temp_folders made;
  made.paths.push_back(temp_folder());
  const std::string path = made.paths.back() + "/" + name;
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
  return path;
}

}  // namespace sampledump::testing
