// Starting a file's writing back to the disk without waiting for it, where the platform can,
// so that the flush at the end (the writer's commit, platform/writer.h) has less to wait for.
// The one writer calls it for what it writes; the HDF5 writer (export/export_hdf5.cpp) for the
// file the HDF5 library writes through a descriptor of its own.
#pragma once

#include <cstddef>

namespace sampledump {

// Starts writing back the bytes of the open file `descriptor` from `offset` on, `size` of
// them, or to the file's end when `size` is 0. Errors are not reported: the flush reports them.
void start_writeback(int descriptor, unsigned long long offset, std::size_t size);

}  // namespace sampledump
