// What the page's exports share: the one recording index the worker feeds and the text of the
// last answer handed to JavaScript (exports.cpp), and how a sample number crosses from it.
#pragma once

#include <cstdint>
#include <string>

#include "index/recording_index.h"

namespace sampledump::page {

extern recording_index recording;
extern std::string text;

// A sample number or count from JavaScript, where numbers are doubles; none below 1.
inline std::uint64_t number(double value) {
  return value <= 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace sampledump::page
