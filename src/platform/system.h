// The platform's calls beneath the writer (writer.cpp), one definition of each in
// files_posix.cpp and files_windows.cpp. Not for use outside src/platform/.
#pragma once

#include <cstddef>
#include <string>

namespace sampledump::system_calls {

// The folder's separators: '/', and '\\' as well on Windows.
bool is_separator(char c);

// Creates a new file at `path` for writing, failing if anything is there; the descriptor, or
// -1 with errno set. With `guard`, interrupting signals are held off while it is made, and from
// then on until release_guard a signal with its default action removes it before the process
// ends: at most one such file at a time.
int create_new(const char* path, bool guard);

// Forgets the guarded file, and puts back the signals' previous actions.
void release_guard();

// Writes some of the bytes, retrying an interrupted call; what was written, or -1 with errno.
std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t size);
std::ptrdiff_t read_some(int descriptor, char* into, std::size_t capacity);

// Flushes a file's bytes to the disk; false with errno set.
bool sync_descriptor(int descriptor);
bool close_checked(int descriptor);
void close_quiet(int descriptor);
bool remove_file(const char* path);

// Gives the file at `from` the name `to` if nothing has it: done, taken (with nothing
// changed), unsupported (the file system can do neither a link nor a rename that refuses to
// replace), or failed with errno set.
enum class move_result { done, taken, unsupported, failed };
move_result move_no_replace(const char* from, const char* to);

// Renames `from` to `to`, replacing a file that is there; false with errno set.
bool move_replace(const char* from, const char* to);

// Flushes the folder's entries to the disk where the platform can; errors are not reported,
// as the file is already whole under its name.
void sync_folder(const std::string& folder);

// The longest name the folder takes; 0 where it cannot be told.
std::size_t name_max(const std::string& folder);

// This process's number, for the temporaries' names.
unsigned long process_id();

// Copies what the file `from` holds from its start to `to`; 0, or the error number.
int copy_whole(int from, int to);

// A new temporary with no name, for reading and writing, gone when closed; -1 with errno set.
int nameless_temporary();

}  // namespace sampledump::system_calls
