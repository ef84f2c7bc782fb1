/*
 * Runs the record loop with the row buffer as its sink.
 */
#include "sinks/row_sink.h"

#include "sinks/record_loop.h"

namespace sampledump {

int fill_rows(byte_stream& in, decoder_state& state, row_sink& out) {
  return decode_records(in, state, out);
}

}  // namespace sampledump
