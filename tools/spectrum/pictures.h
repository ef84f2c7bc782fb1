// sampledump-spectrum's pictures: the chart of the spectrum (--plot) and the spectrogram
// (--spectrogram), each drawn by gnuplot from the program's facts and data and written through
// the one writer (platform/writer.h).
#pragma once

#include <string>

#include "report.h"
#include "spectrum/spectrogram.h"
#include "spectrum/spectrum.h"

namespace sampledump::spectrum_report {

struct picture_request {
  std::string plot;         // OUT.png or OUT.svg, or empty
  std::string spectrogram;  // OUT.png, or empty
  int width = 1200;
  bool force = false;
};

// The spectrogram's columns while the spectrum is made.
struct spectrogram_columns {
  spectrogram grid;
  bool wanted = false;
};

// What is wrong with the pictures' names, for a usage error; empty when they are right.
std::string check_picture_names(const picture_request& p);
// Whether the pictures may be written, and gnuplot is there; the message when not.
std::string check_picture_outputs(const picture_request& p);
// Makes the spectrum's request gather the spectrogram's columns into `columns`.
void start_spectrogram(spectrogram_columns& columns, const picture_request& p,
                       spectrum_request& request);
// Draws and writes the pictures asked for; the message when one could not be.
std::string draw_pictures(const picture_request& p, const report_facts& facts,
                          const spectrogram_columns& columns);

}  // namespace sampledump::spectrum_report
