#include "sinks/line_sink.h"

#include <algorithm>
#include <cstring>

#include "sinks/record_loop.h"

namespace sampledump {

void open_sink(line_sink& out, write_fn write, void* context) {
  out.write = write;
  out.context = context;
  out.len = 0;
  out.error = 0;
}

// Speed: kept out of the record loop, which is compiled into this file and runs it once a
// block; inlined there, the writer's call took registers from the loop's hot path.
[[gnu::noinline]] bool flush_sink(line_sink& out) {
  if (out.len && !out.error) out.error = out.write(out.context, out.block, out.len);
  out.len = 0;
  return !out.error;
}

void append_text(line_sink& out, const char* text, std::size_t size) {
  while (size) {
    if (out.len == sink_block_size) flush_sink(out);
    const std::size_t take = std::min(size, sink_block_size - out.len);
    std::memcpy(out.block + out.len, text, take);
    out.len += take;
    text += take;
    size -= take;
  }
}

void append_text(line_sink& out, const char* text) { append_text(out, text, std::strlen(text)); }

// Speed: the record loop is inlined here. On random bytes, where a branch mispredicts at almost
// every byte, the same instructions ran a tenth slower at some places in a 4 KiB page than at
// others, so the loop's speed moved as unrelated code before it grew or shrank. Starting it on
// a page of its own keeps one fast placement whatever else changes.
[[gnu::aligned(4096)]] int run_decoder(byte_stream& in, decoder_state& state, line_sink& out) {
  return decode_records(in, state, out) || out.error ? -1 : 0;
}

}  // namespace sampledump
