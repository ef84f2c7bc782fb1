// The HDF5 writer, the one part of the export linked to the HDF5 library: built into the
// module sampledump-hdf5.so that sampledump-export loads, and into Python's module.
#include "export/export_hdf5.h"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/writeback.h"

namespace sampledump {

// Rows per chunk: a chunk of `samples` is 768 KiB, and of `sample` or `elapsed` 512 KiB.
static constexpr hsize_t chunk_rows = 65536;

// Batches of chunks: one being gathered while the others wait for the writer or are written.
static constexpr std::uint64_t batch_count = 4;

// Whole chunks of the three datasets' columns, filled from the rows and then written.
struct hdf5_batch {
  std::vector<sample_row> rows;
  std::vector<std::uint64_t> numbers;
  std::vector<double> elapsed;
  std::size_t count = 0;
};

// Speed: the rows' columns are gathered into whole chunks, each written by one call per
// dataset, with the file's types in memory, so that the library converts nothing and writes
// every chunk once, whole, past its cache. The writes run on a thread of their own while the
// next batch is gathered: the time is the longer of decoding and writing, not their sum.
// Only that thread calls the library between create and close.
struct hdf5_table {
  hid_t file = H5I_INVALID_HID;
  hid_t rows_type = H5I_INVALID_HID;    // `samples`' or `envelope`'s compound
  hid_t rows_set = H5I_INVALID_HID;     // `samples` or `envelope`
  hid_t numbers_set = H5I_INVALID_HID;  // `sample`
  hid_t elapsed_set = H5I_INVALID_HID;  // `elapsed`
  hsize_t length = 0;                   // rows written

  hdf5_batch batches[batch_count];
  hdf5_batch* filling = &batches[0];  // gathered by the caller: batches[handed % batch_count]
  std::thread writer;
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t handed = 0;   // batches handed to the writer
  std::uint64_t written = 0;  // of those, the ones it has written
  bool stop = false;
  bool write_failed = false;  // a write failed; the writer writes no more
  int write_error = 0;        // the error number it left, or 0
};

static void close_table(hdf5_table* t) {
  for (hid_t set : {t->rows_set, t->numbers_set, t->elapsed_set})
    if (set >= 0) H5Dclose(set);
  if (t->rows_type >= 0) H5Tclose(t->rows_type);
  if (t->file >= 0) H5Fclose(t->file);
}

// Waits for the writer to finish what it has, then ends it; false if any of its writes failed.
static bool stop_writer(hdf5_table& t) {
  if (t.writer.joinable()) {
    {
      std::lock_guard<std::mutex> hold(t.lock);
      t.stop = true;
    }
    t.changed.notify_all();
    t.writer.join();
  }
  return !t.write_failed;
}

static void discard_file(hdf5_table* t) {
  stop_writer(*t);
  close_table(t);
  delete t;
}

// numpy's bool as h5py writes and reads it: an 8-bit enumeration of FALSE and TRUE.
static hid_t bool_type() {
  const hid_t t = H5Tenum_create(H5T_NATIVE_INT8);
  signed char value = 0;
  H5Tenum_insert(t, "FALSE", &value);
  value = 1;
  H5Tenum_insert(t, "TRUE", &value);
  return t;
}

static hid_t sample_row_type() {
  const hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(sample_row));
  const hid_t timed = bool_type();
  H5Tinsert(t, "timed", offsetof(sample_row, timed), timed);
  H5Tclose(timed);
  H5Tinsert(t, "hour", offsetof(sample_row, hour), H5T_NATIVE_UINT8);
  H5Tinsert(t, "minute", offsetof(sample_row, minute), H5T_NATIVE_UINT8);
  H5Tinsert(t, "second", offsetof(sample_row, second), H5T_NATIVE_UINT8);
  H5Tinsert(t, "subsecond", offsetof(sample_row, subsecond), H5T_NATIVE_UINT16);
  H5Tinsert(t, "v0", offsetof(sample_row, v0), H5T_NATIVE_INT16);
  H5Tinsert(t, "v1", offsetof(sample_row, v1), H5T_NATIVE_INT16);
  H5Tinsert(t, "v2", offsetof(sample_row, v2), H5T_NATIVE_INT16);
  return t;
}

static hid_t envelope_row_type() {
  const hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(envelope_row));
  H5Tinsert(t, "first_sample", offsetof(envelope_row, first_sample), H5T_NATIVE_UINT64);
  H5Tinsert(t, "samples", offsetof(envelope_row, samples), H5T_NATIVE_UINT64);
  H5Tinsert(t, "first_elapsed", offsetof(envelope_row, first_elapsed), H5T_NATIVE_DOUBLE);
  static constexpr const char* names[3][3] = {{"v0_min", "v0_max", "v0_mean"},
                                              {"v1_min", "v1_max", "v1_mean"},
                                              {"v2_min", "v2_max", "v2_mean"}};
  for (int ch = 0; ch < 3; ++ch) {
    const std::size_t at = offsetof(envelope_row, channels) + ch * sizeof(envelope_row::channel);
    H5Tinsert(t, names[ch][0], at + offsetof(envelope_row::channel, min), H5T_NATIVE_INT16);
    H5Tinsert(t, names[ch][1], at + offsetof(envelope_row::channel, max), H5T_NATIVE_INT16);
    H5Tinsert(t, names[ch][2], at + offsetof(envelope_row::channel, mean), H5T_NATIVE_DOUBLE);
  }
  return t;
}

// A chunked one-dimensional dataset that grows, empty at first.
static hid_t growing_set(hid_t file, const char* name, hid_t type, bool compress) {
  const hsize_t none = 0;
  const hsize_t unlimited = H5S_UNLIMITED;
  const hid_t space = H5Screate_simple(1, &none, &unlimited);
  const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
  H5Pset_chunk(create, 1, &chunk_rows);
  // No times in the objects' headers: the same rows give the same bytes.
  H5Pset_obj_track_times(create, false);
  if (compress) H5Pset_deflate(create, 6);
  const hid_t set = H5Dcreate2(file, name, type, space, H5P_DEFAULT, create, H5P_DEFAULT);
  H5Pclose(create);
  H5Sclose(space);
  return set;
}

static bool write_batch(hdf5_table& t, const hdf5_batch& b);

// Speed: the disk takes what the library has written while the rest is written, not all at
// the commit's flush. The library writes the file through a descriptor of its own (its
// default driver's, a POSIX descriptor).
static void start_writing_back(hdf5_table& t) {
  void* handle = nullptr;
  if (H5Fget_vfd_handle(t.file, H5P_DEFAULT, &handle) >= 0 && handle)
    start_writeback(*static_cast<int*>(handle), 0, 0);
}

// The writer's thread: each batch handed to it, written, then handed back.
static void write_batches(hdf5_table* t) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // the library's messages, for each thread
  std::unique_lock<std::mutex> hold(t->lock);
  for (;;) {
    t->changed.wait(hold, [t] { return t->written < t->handed || t->stop; });
    if (t->written == t->handed) return;
    hdf5_batch* b = &t->batches[t->written % batch_count];
    hold.unlock();
    // After a failed write the rest are passed over: the file is discarded.
    errno = 0;
    const bool ok = !t->write_failed && write_batch(*t, *b);
    const int error = errno;
    if (ok) start_writing_back(*t);
    hold.lock();
    if (!ok && !t->write_failed) {
      t->write_failed = true;
      t->write_error = error;
    }
    b->count = 0;
    ++t->written;
    t->changed.notify_all();
  }
}

static hdf5_table* create_file(const std::string& path, bool envelope, bool compress,
                               std::string& error) {
#ifdef SAMPLEDUMP_HDF5_MODULE
  // A file whose writing failed cannot be closed (the library's flush fails again), and the
  // library's own closing of it as the process ends crashes: sampledump-export, which ends
  // after an export, leaves the closing to the system, and removes the temporary itself.
  H5dont_atexit();
#endif
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  std::unique_ptr<hdf5_table, void (*)(hdf5_table*)> t(new hdf5_table, discard_file);
  t->file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (t->file < 0) {
    error = "the HDF5 library cannot create the file";
    return nullptr;
  }
  t->rows_type = envelope ? envelope_row_type() : sample_row_type();
  t->rows_set = growing_set(t->file, envelope ? "envelope" : "samples", t->rows_type, compress);
  if (!envelope) {
    t->numbers_set = growing_set(t->file, "sample", H5T_NATIVE_UINT64, compress);
    t->elapsed_set = growing_set(t->file, "elapsed", H5T_NATIVE_DOUBLE, compress);
  }
  if (t->rows_set < 0 || (!envelope && (t->numbers_set < 0 || t->elapsed_set < 0))) {
    error = "the HDF5 library cannot create the datasets";
    return nullptr;
  }
  return t.release();
}

// Appends `count` elements of `type` at the end of `set`, which holds `length`.
static bool append(hid_t set, hid_t type, hsize_t length, const void* data, hsize_t count) {
  const hsize_t grown = length + count;
  if (H5Dset_extent(set, &grown) < 0) return false;
  const hid_t file_space = H5Dget_space(set);
  const hid_t memory_space = H5Screate_simple(1, &count, nullptr);
  bool ok = H5Sselect_hyperslab(file_space, H5S_SELECT_SET, &length, nullptr, &count, nullptr) >= 0;
  ok = ok && H5Dwrite(set, type, memory_space, file_space, H5P_DEFAULT, data) >= 0;
  H5Sclose(memory_space);
  H5Sclose(file_space);
  return ok;
}

// Writes a batch at the datasets' end.
static bool write_batch(hdf5_table& t, const hdf5_batch& b) {
  const hsize_t n = b.count;
  if (n == 0) return true;
  const bool ok = append(t.rows_set, t.rows_type, t.length, b.rows.data(), n) &&
                  append(t.numbers_set, H5T_NATIVE_UINT64, t.length, b.numbers.data(), n) &&
                  append(t.elapsed_set, H5T_NATIVE_DOUBLE, t.length, b.elapsed.data(), n);
  t.length += n;
  return ok;
}

// Hands the batch being filled to the writer and takes the next to fill, once the writer has
// written what that one held; false when a write has failed. Where no thread can be started,
// the batch is written here.
static bool hand_over(hdf5_table& t) {
  if (!t.writer.joinable()) {
    try {
      t.writer = std::thread(write_batches, &t);
    } catch (const std::system_error&) {
      errno = 0;
      const bool ok = write_batch(t, *t.filling);
      t.write_error = errno;
      if (ok) start_writing_back(t);
      t.filling->count = 0;
      return ok;
    }
  }
  std::unique_lock<std::mutex> hold(t.lock);
  ++t.handed;
  t.changed.notify_all();
  t.changed.wait(hold, [&t] { return t.handed - t.written < batch_count || t.write_failed; });
  t.filling = &t.batches[t.handed % batch_count];
  return !t.write_failed;
}

static bool append_rows(hdf5_table& t, const export_row* rows, std::size_t count,
                        std::string& error) {
  while (count) {
    hdf5_batch& b = *t.filling;
    if (b.rows.empty()) {
      b.rows.resize(chunk_rows);
      b.numbers.resize(chunk_rows);
      b.elapsed.resize(chunk_rows);
    }
    const std::size_t take = std::min<std::size_t>(count, chunk_rows - b.count);
    // Speed: through pointers of its own, as a row's byte fields could otherwise be stores
    // into the vectors' own pointers, for the compiler, which would load them again each row.
    sample_row* const to_rows = b.rows.data() + b.count;
    std::uint64_t* const to_numbers = b.numbers.data() + b.count;
    double* const to_elapsed = b.elapsed.data() + b.count;
    for (std::size_t i = 0; i < take; ++i) {
      to_rows[i] = rows[i].row;
      to_numbers[i] = rows[i].sample;
      to_elapsed[i] = rows[i].elapsed;
    }
    b.count += take;
    rows += take;
    count -= take;
    if (b.count == chunk_rows && !hand_over(t)) {
      error = "the HDF5 library cannot write the rows";
      if (t.write_error) error += ": " + std::string(std::strerror(t.write_error));
      return false;
    }
  }
  return true;
}

static bool append_columns(hdf5_table& t, const envelope_row* rows, std::size_t count,
                           std::string& error) {
  if (count == 0) return true;
  if (!append(t.rows_set, t.rows_type, t.length, rows, count)) {
    error = "the HDF5 library cannot write the envelope";
    return false;
  }
  t.length += count;
  return true;
}

static bool put_attribute(hid_t file, const char* name, hid_t type, const void* value) {
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t a = H5Acreate2(file, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
  const bool ok = a >= 0 && H5Awrite(a, type, value) >= 0;
  if (a >= 0) H5Aclose(a);
  H5Sclose(space);
  return ok;
}

// A UTF-8 string of variable length, which h5py reads as str.
static bool put_text(hid_t file, const char* name, const std::string& text) {
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, H5T_VARIABLE);
  H5Tset_cset(type, H5T_CSET_UTF8);
  const char* value = text.c_str();
  const bool ok = put_attribute(file, name, type, &value);
  H5Tclose(type);
  return ok;
}

static bool close_file(hdf5_table* raw, const hdf5_attributes& a, std::string& error) {
  std::unique_ptr<hdf5_table> t(raw);
  bool ok = stop_writer(*t) && write_batch(*t, *t->filling) &&
            put_text(t->file, "source", a.source) &&
            put_attribute(t->file, "from_sample", H5T_NATIVE_UINT64, &a.from_sample) &&
            put_attribute(t->file, "to_sample", H5T_NATIVE_UINT64, &a.to_sample) &&
            put_text(t->file, "first_time", a.first_time) &&
            put_attribute(t->file, "format_version", H5T_NATIVE_UINT64, &hdf5_format_version);
  if (ok && !a.date.empty()) ok = put_text(t->file, "date", a.date);
  if (ok && a.envelope) ok = put_attribute(t->file, "envelope", H5T_NATIVE_UINT64, &a.envelope);
  for (hid_t set : {t->rows_set, t->numbers_set, t->elapsed_set})
    if (set >= 0) ok = H5Dclose(set) >= 0 && ok;
  H5Tclose(t->rows_type);
  ok = H5Fclose(t->file) >= 0 && ok;
  if (!ok) error = "the HDF5 library cannot finish the file";
  return ok;
}

}  // namespace sampledump

// The table of calls, which the module exports by name and Python's module calls directly.
#ifdef SAMPLEDUMP_HDF5_MODULE
#define SAMPLEDUMP_EXPORTED __attribute__((visibility("default")))
#else
#define SAMPLEDUMP_EXPORTED
#endif
extern "C" SAMPLEDUMP_EXPORTED const sampledump::hdf5_calls* sampledump_hdf5_calls() {
  using namespace sampledump;
  static constexpr hdf5_calls calls{hdf5_calls_layout, create_file, append_rows,
                                    append_columns,    close_file,  discard_file};
  return &calls;
}
