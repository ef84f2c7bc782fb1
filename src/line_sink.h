// The output buffer: lines are built in one large block that goes out whole.
#pragma once

#include <cstddef>

namespace sampledump {

// Writes `size` bytes; returns 0, or the error number of a failed write.
using write_fn = int (*)(void* context, const char* data, std::size_t size);

// 128 KiB blocks: few write calls; measured into a pipe, as fast as 64 KiB and faster than
// 256 KiB or more.
inline constexpr std::size_t sink_block_size = 128 * 1024;

// After a failed write, `error` holds its error number and all later output is dropped.
struct line_sink {
  write_fn write = nullptr;
  void* context = nullptr;
  std::size_t len = 0;
  int error = 0;
  char block[sink_block_size];
};

// Starts an empty sink over a writer.
void open_sink(line_sink& out, write_fn write, void* context);

// Hands the pending bytes to the writer; false once any write has failed.
bool flush_sink(line_sink& out);

// Appends text of any length.
void append_text(line_sink& out, const char* text, std::size_t size);

// Appends a NUL-terminated string.
void append_text(line_sink& out, const char* text);

// Marks the bytes up to `end` as written.
inline void commit_line(line_sink& out, const char* end) {
  out.len = static_cast<std::size_t>(end - out.block);
}

// A writer to standard output with fwrite, so the platform's text line end still applies.
int write_stdout(void* context, const char* data, std::size_t size);

// Readies standard output for write_stdout: no stdio buffer, and a larger pipe buffer where
// the platform allows it.
void prepare_stdout();

}  // namespace sampledump
