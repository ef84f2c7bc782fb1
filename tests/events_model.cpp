/*
 * Builds the expected events from the reference decoder's text: each printed line is parsed back
 * into a sample, and one pass over the samples opens, extends and closes at most one run at a time
 * while a timeline follows the clock. Clock and sample count advance over the whole file even when
 * a range is given, so days and sample numbers stay the file's. The tests on a value and the clock
 * arithmetic are called here, not worked out again. The two compare functions put the first
 * difference into words for a test's message.
 */
#include "events_model.h"

#include <cstdlib>
#include <sstream>

namespace sampledump::testing {

namespace {

// One line of the reference decoder's text: "HH:MM:SS.ffff\tv0\tv1\tv2" or "::\tv0\tv1\tv2".
struct model_sample {
  bool timed = false;
  clock_reading reading;
  int value[3] = {};
};

model_sample parse_line(const std::string& line) {
  model_sample s;
  std::size_t at = 0;
  // Reads up to the next tab, colon, point or the line's end and steps over that separator, so
  // successive calls take the fields from left to right. A minus sign is no separator:
  // "::\t-3\t0\t7" gives -3, 0 and 7.
  const auto number = [&]() {
    const std::size_t start = at;
    while (at < line.size() && line[at] != '\t' && line[at] != ':' && line[at] != '.') ++at;
    const long v = std::strtol(line.substr(start, at - start).c_str(), nullptr, 10);
    ++at;  // the separator
    return v;
  };
  if (line.compare(0, 3, "::\t") == 0) {
    at = 3;
  } else {
    s.timed = true;
    s.reading.hour = static_cast<std::uint8_t>(number());
    s.reading.minute = static_cast<std::uint8_t>(number());
    s.reading.second = static_cast<std::uint8_t>(number());
    s.reading.subsecond = static_cast<std::uint32_t>(number());
  }
  for (int& v : s.value) v = static_cast<int>(number());
  return s;
}

// Day 0 marks a time that is not there, so two such times are equal whatever their readings hold.
bool same_time(const dated_reading& a, const dated_reading& b) {
  return a.day == b.day &&
         (a.day == 0 ||
          (a.reading.hour == b.reading.hour && a.reading.minute == b.reading.minute &&
           a.reading.second == b.reading.second && a.reading.subsecond == b.reading.subsecond));
}

std::string describe(const dated_reading& t) {
  if (t.day == 0) return "null";
  char text[longest_reading + 1];
  format_reading(t.reading, text);
  return std::to_string(t.day) + "/" + text;
}

std::string describe(const run_event& e) {
  std::ostringstream out;
  out << "samples " << e.from_sample << " to " << e.to_sample << ", peak " << e.peak << " at "
      << e.peak_sample << ", times " << describe(e.from_time) << " to " << describe(e.to_time);
  return out.str();
}

}  // namespace

model_events model_events_of(const bytes& file, const run_query* query, std::uint64_t from,
                             std::uint64_t to) {
  model_events m;
  m.recording =
      file.size() >= 4 && file[0] == 'K' && file[1] == 'M' && file[2] == '0' && file[3] == '1';
  if (!m.recording) return m;
  std::istringstream text(reference_bytes(file).out);
  timeline clock;
  dated_reading latest;  // the latest timed sample's time
  bool open = false;
  run_event run;
  int extremity_of_peak = 0;
  bool range_timed = false;  // a timed sample of the range has come
  // Closes the run at sample `last`. The length counts both ends: samples 3 to 4 make 2, enough
  // for a least_samples of 2, and a shorter run is dropped. It reads `query`, so it may be called
  // only while a run is open.
  const auto end_run = [&](std::uint64_t last, const dated_reading& time) {
    open = false;
    run.to_sample = last;
    run.to_time = time;
    if (last - run.from_sample + 1 >= query->least_samples) m.runs.push_back(run);
  };
  for (std::string line; std::getline(text, line);) {
    const model_sample s = parse_line(line);
    const std::uint64_t n = ++m.samples;
    // Sample n can end a run at n - 1, so the time that held before n's own is kept for it.
    const dated_reading before = latest;
    if (s.timed) {
      // In seconds: a first time of 23:59:00 is 86,340, and 00:00:01 comes 61 later, so 86,401 /
      // 86,400 + 1 makes day 2.
      const clock_step step = advance_timeline(clock, time_of_day(s.reading), n);
      // The day as sampledump-info counts it, from the time since the first timed sample.
      latest = {(clock.first + elapsed(clock)) / units_per_day + 1, s.reading};
      if (n >= from && n <= to) {
        if (range_timed && step.anomaly != clock_anomaly::none)
          m.faults.push_back({n, step.anomaly, step.step, latest});
        range_timed = true;
      }
    }
    if (!query || n < from) continue;
    // The first sample past the range closes an open run at `to`; later ones find none open and
    // are just counted.
    if (n > to) {
      if (open) end_run(n - 1, before);
      continue;
    }
    const int v = s.value[query->channel];
    if (open && keeps_run(*query, v)) {
      if (extremity(*query, v) > extremity_of_peak) {
        extremity_of_peak = extremity(*query, v);
        run.peak = v;
        run.peak_sample = n;
      }
      continue;
    }
    if (open) end_run(n - 1, before);
    if (!starts_run(*query, v)) continue;
    open = true;
    extremity_of_peak = extremity(*query, v);
    // The end stays empty until end_run fills it; `latest` already holds this sample's own time if
    // it has one.
    run = {n, 0, v, n, latest, {}};
  }
  if (open) end_run(m.samples, latest);
  return m;
}

std::string compare_events(const std::vector<run_event>& got, const std::vector<run_event>& want) {
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
    const run_event& g = got[i];
    const run_event& w = want[i];
    if (g.from_sample != w.from_sample || g.to_sample != w.to_sample || g.peak != w.peak ||
        g.peak_sample != w.peak_sample || !same_time(g.from_time, w.from_time) ||
        !same_time(g.to_time, w.to_time))
      return "run " + std::to_string(i) + ": " + describe(g) + "; the model's: " + describe(w);
  }
  if (got.size() != want.size())
    return std::to_string(got.size()) + " runs; the model's: " + std::to_string(want.size());
  return "";
}

std::string compare_faults(const std::vector<clock_fault>& got,
                           const std::vector<clock_fault>& want) {
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
    const clock_fault& g = got[i];
    const clock_fault& w = want[i];
    if (g.sample != w.sample || g.kind != w.kind || g.step != w.step || !same_time(g.time, w.time))
      return "fault " + std::to_string(i) + " at sample " + std::to_string(g.sample) +
             "; the model's at " + std::to_string(w.sample);
  }
  if (got.size() != want.size())
    return std::to_string(got.size()) + " faults; the model's: " + std::to_string(want.size());
  return "";
}

}  // namespace sampledump::testing
