// The plain decoder: a standard FILE* read one field at a time and a formatted print per line.
// It is the speed baseline for sampledump and the oracle its output is checked against.
#pragma once

#include <cstdio>

// Decodes the recording on `in` (header included) to `out`, with the same messages and
// decisions as sampledump; returns the exit status, 0 or -1.
int reference_dump(std::FILE* in, std::FILE* out, const char* path);
