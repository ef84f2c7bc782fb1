// What sampledump-spectrum prints: the table of frequencies and powers, the peaks, and the one
// JSON object, from a spectrum the core made (spectrum/spectrum.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "spectrum/spectrum.h"

namespace sampledump::spectrum_report {

struct report_facts {
  std::string_view path;
  const spectrum_request* request;
  const spectrum_result* result;
  std::size_t peaks;  // per channel
};

// The channel of row `row` of the result: the one asked for, or 0 to 2.
int channel_of(const report_facts& f, int row);

// The lines that say what the spectrum is of and how it was made, each starting "# ".
void append_header(std::string& out, const report_facts& f);
// The table: a line of column names, then per bin its frequency and each channel's power.
void append_table(std::string& out, const report_facts& f);
// The peaks: a line of column names, then per channel its strongest peaks, strongest first.
void append_peaks(std::string& out, const report_facts& f);
// One JSON object on one line.
void append_json(std::string& out, const report_facts& f);

// A number as its shortest text that reads back as the same double.
void append_number(std::string& out, double v);
// A number as a person reads it in the table and the pictures' titles: seven significant digits.
void append_text_number(std::string& out, double v);

}  // namespace sampledump::spectrum_report
