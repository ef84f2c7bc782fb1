// A recording's overview as one line of JSON, the one place where its keys are written: the
// info program's --json, the browser page and the Python module all call it, so each of them
// gives the same text for the same file.
//
//   {"path":"rec.km01","bytes":1066,
//    "records":{"A":5,"a":65,"C":2,"G":0,"g":0,"R":0,"r":0,"stray":3},
//    "samples":70,"timed_samples":5,"cut_record":null | {"tag":"A","offset":1055},
//    "first_time":"1/17:20:05.6038" | null,"last_time":... ,"days":1,"elapsed_seconds":0.5 | null,
//    "channels":[{"min":-3,"max":127,"mean":12.5,"stddev":52.1,"rms":53.6} |
//                {"min":null,"max":null,"mean":null,"stddev":null,"rms":null},...],
//    "anomalies":{"step_backs":0,"gaps":0,
//                 "events":[{"kind":"gap","sample":262145,"time":"2/00:13:25.0066",
//                            "step_seconds":300.25},...]}}
//
// Numbers are exact and the same on every platform: times, means, standard deviations and root
// mean squares are worked out in whole numbers, never printed from a floating-point value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "overview/overview.h"
#include "text/decimal.h"
#include "text/json.h"
#include "time/timeline.h"

namespace sampledump {

// A channel's standard deviation and root mean square over `count` samples (text/decimal.h).
inline void append_stddev(std::string& out, const channel_stats& c, std::uint64_t count) {
  append_stddev(out, c.sum, c.squares, count);
}
inline void append_rms(std::string& out, const channel_stats& c, std::uint64_t count) {
  append_rms(out, c.squares, count);
}

// Appends the overview of the recording named `path` as one JSON object, with no line end.
void append_overview_json(std::string& out, std::string_view path, const overview& o);

// Appends the overview of the samples `from` to `to` of the recording named `path`, gathered
// with a range resolver (overview_options::resolver) and an envelope of one column, as one JSON
// object: "path", then "from_sample" and "to_sample", then the keys of append_overview_json
// from "samples" on, each for the range alone ("bytes", "records" and "cut_record", which are
// the file's, left out):
//
//   {"path":"rec.km01","from_sample":41,"to_sample":120,"samples":80,"timed_samples":40,
//    "first_time":"2/00:05:05.0000","last_time":"2/00:05:22.5000","days":1,
//    "elapsed_seconds":17.5,"channels":[...],"anomalies":{...}}
void append_range_json(std::string& out, std::string_view path, const overview& o,
                       std::uint64_t from, std::uint64_t to);

}  // namespace sampledump
