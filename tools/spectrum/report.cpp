/*
 * Lays a finished spectrum out as text, appended to a string the caller owns; nothing is printed
 * here. The functions read the request and the result through the pointers in the facts, so both
 * must outlive the call. Powers sit in one flat array, a row of `bins` values per channel, and the
 * frequencies are shared by the rows. The header, table and peaks round numbers for reading, while
 * the JSON keeps them exact. Peaks are not stored in the result but picked from a row when they
 * are written.
 */
#include "report.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "text/json.h"

namespace sampledump::spectrum_report {

// JSON has no infinity or NaN, so either becomes null. to_chars writes no terminating zero; the
// pointer it returns marks the end of the text.
void append_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char text[32];
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// A negative channel in the request means no single one was asked for, so the row is the channel.
// With --channel 2 the result's row 0 is labelled 2.
int channel_of(const report_facts& f, int row) {
  return f.request->channel < 0 ? row : f.request->channel;
}

namespace {

const char* unit_of(const spectrum_request& r) {
  return r.welch.scaling == spectrum_scaling::density ? "units^2/Hz" : "units^2";
}

}  // namespace

void append_header(std::string& out, const report_facts& f) {
  const spectrum_result& r = *f.result;
  const welch_options& w = f.request->welch;
  out += "# ";
  append_display_name(out, f.path);
  out += ": samples " + std::to_string(r.range.from) + " to " + std::to_string(r.range.to) + ", " +
         std::to_string(r.stretches) + (r.stretches == 1 ? " stretch" : " stretches") + ", " +
         std::to_string(r.segments) + (r.segments == 1 ? " segment" : " segments") + "\n";
  out += "# rate ";
  append_text_number(out, r.rate);
  out += r.rate_given ? " Hz, given" : " Hz, from the clock";
  // The overlap is given in samples, not as the share: a segment of 4096 at 0.5 prints 2048.
  out += "; segment " + std::to_string(w.segment) + ", overlap " +
         std::to_string(overlap_samples(w)) + ", window " + std::string(window_name(w.window)) +
         ", detrend " + std::string(detrend_name(w.detrend)) + ", " +
         std::string(scaling_name(w.scaling)) + " in " + unit_of(*f.request) + "\n";
}

void append_table(std::string& out, const report_facts& f) {
  const spectrum_result& r = *f.result;
  out += "frequency";
  for (int c = 0; c < r.channels; ++c) out += "\tchannel " + std::to_string(channel_of(f, c));
  out += '\n';
  const std::size_t bins = r.frequencies.size();
  for (std::size_t k = 0; k < bins; ++k) {
    append_text_number(out, r.frequencies[k]);
    for (int c = 0; c < r.channels; ++c) {
      out += '\t';
      // With 2049 bins, bin 3 of row 1 is at 2052.
      append_text_number(out, r.psd[static_cast<std::size_t>(c) * bins + k]);
    }
    out += '\n';
  }
}

void append_peaks(std::string& out, const report_facts& f) {
  const spectrum_result& r = *f.result;
  const std::size_t bins = r.frequencies.size();
  out += "channel\tfrequency\tpower\n";
  for (int c = 0; c < r.channels; ++c) {
    const double* power = r.psd.data() + static_cast<std::size_t>(c) * bins;
    // Each k is a bin's index, good for both frequency and power. A row without peaks adds no
    // line.
    for (const std::size_t k : strongest_peaks(power, bins, f.peaks)) {
      out += std::to_string(channel_of(f, c)) + '\t';
      append_text_number(out, r.frequencies[k]);
      out += '\t';
      append_text_number(out, power[k]);
      out += '\n';
    }
  }
}

void append_json(std::string& out, const report_facts& f) {
  const spectrum_result& r = *f.result;
  const welch_options& w = f.request->welch;
  const std::size_t bins = r.frequencies.size();
  out += "{\"path\":";
  append_json_string(out, f.path);
  out += ",\"from\":" + std::to_string(r.range.from) + ",\"to\":" + std::to_string(r.range.to);
  out += ",\"rate\":";
  append_number(out, r.rate);
  out += r.rate_given ? ",\"rate_given\":true" : ",\"rate_given\":false";
  out += ",\"segment\":" + std::to_string(w.segment) + ",\"overlap\":";
  append_number(out, w.overlap);
  out += ",\"overlap_samples\":" + std::to_string(overlap_samples(w)) + ",\"window\":\"" +
         std::string(window_name(w.window)) + "\",\"detrend\":\"" +
         std::string(detrend_name(w.detrend)) + "\",\"scaling\":\"" +
         std::string(scaling_name(w.scaling)) + "\",\"segments\":" + std::to_string(r.segments) +
         ",\"stretches\":" + std::to_string(r.stretches) + ",\"frequencies\":[";
  for (std::size_t k = 0; k < bins; ++k) {
    if (k) out += ',';
    append_number(out, r.frequencies[k]);
  }
  out += "],\"channels\":[";
  for (int c = 0; c < r.channels; ++c) {
    const double* power = r.psd.data() + static_cast<std::size_t>(c) * bins;
    if (c) out += ',';
    out += "{\"channel\":" + std::to_string(channel_of(f, c)) + ",\"psd\":[";
    for (std::size_t k = 0; k < bins; ++k) {
      if (k) out += ',';
      append_number(out, power[k]);
    }
    out += "],\"peaks\":[";
    // The comma needs a flag here, since k is a bin's index and not a position in the list.
    bool first = true;
    for (const std::size_t k : strongest_peaks(power, bins, f.peaks)) {
      if (!first) out += ',';
      first = false;
      out += "{\"frequency\":";
      append_number(out, r.frequencies[k]);
      out += ",\"power\":";
      append_number(out, power[k]);
      out += '}';
    }
    out += "]}";
  }
  out += "]}\n";
}

void append_text_number(std::string& out, double v) {
  char text[32];
  // The longest finite text, such as -1.234567e-308, is 14 characters, so snprintf's return is the
  // length written. 1234.56789 gives 1234.568.
  out.append(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.7g", v)));
}

}  // namespace sampledump::spectrum_report
