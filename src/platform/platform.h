// The platform layer: everything sampledump asks of the operating system, for POSIX and
// Windows alike, one concern a header: input and the standard streams (streams.h), large
// blocks of memory (memory.h), files by name (files.h), the one writer of files (writer.h),
// another program run as a filter (process.h) and the project's libraries loaded while running
// (modules.h), and a file's writing back started (writeback.h).
// Each has a POSIX and a Windows variant behind it (NAME_posix.cpp, NAME_windows.cpp); the
// rest of the code holds no platform call.
#pragma once

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/streams.h"
#include "platform/writeback.h"
#include "platform/writer.h"
