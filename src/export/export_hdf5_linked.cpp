// The writer linked in, as Python's module has it: its table of calls, always there.
#include "export/export_hdf5.h"

extern "C" const sampledump::hdf5_calls* sampledump_hdf5_calls();

namespace sampledump {

const hdf5_calls* hdf5_writer(std::string&) { return sampledump_hdf5_calls(); }

}  // namespace sampledump
