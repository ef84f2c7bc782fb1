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
