// A build without the HDF5 library: every call fails with the one message that says so.
#include "export/export_hdf5.h"

namespace sampledump {

struct hdf5_table {};

bool hdf5_supported() { return false; }

void hdf5_table_deleter::operator()(hdf5_table* t) const { delete t; }

hdf5_file create_hdf5(const std::string&, bool, bool, std::string& error) {
  error = hdf5_missing;
  return nullptr;
}

bool append_hdf5_rows(hdf5_table&, const export_row*, std::size_t, std::string& error) {
  error = hdf5_missing;
  return false;
}

bool append_hdf5_columns(hdf5_table&, const envelope_row*, std::size_t, std::string& error) {
  error = hdf5_missing;
  return false;
}

bool close_hdf5(hdf5_file, const hdf5_attributes&, std::string& error) {
  error = hdf5_missing;
  return false;
}

}  // namespace sampledump
