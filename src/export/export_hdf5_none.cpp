// A build without the HDF5 library: no writer, and the one message that says so.
#include "export/export_hdf5.h"

namespace sampledump {

const hdf5_calls* hdf5_writer(std::string& error) {
  error = hdf5_missing;
  return nullptr;
}

}  // namespace sampledump
