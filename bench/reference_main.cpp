// The plain decoder as a program with sampledump's command line and exit statuses.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reference_decoder.h"

int main(int argc, char** argv) {
  int status;
  if (argc <= 1) {
    std::printf("%s filename\n", argc == 1 && *argv[0] ? argv[0] : "sampledump");
    status = -1;
  } else if (std::FILE* in = std::fopen(argv[1], "rb")) {
    status = reference_dump(in, stdout, argv[1]);
    std::fclose(in);
  } else {
    std::printf("Error opening [%s]\n", argv[1]);
    status = -1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "sampledump: write error: %s\n", std::strerror(errno));
    return -1;
  }
  return status;
}
