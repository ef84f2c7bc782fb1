// Fields of CSV as RFC 4180 has them: separated by commas, each line ended by CR LF, a field in
// double quotes, its quotes doubled, when it holds a comma, a quote or a line end. The export's
// numbers and times never need quotes; a file's name may.
#pragma once

#include <string>
#include <string_view>

namespace sampledump {

inline constexpr std::string_view csv_line_end = "\r\n";

// The line end of CSV, or of TSV (`tabs`), whose lines end in LF alone.
constexpr std::string_view line_end_of(bool tabs) {
  return tabs ? std::string_view("\n") : csv_line_end;
}

// Appends `text` as one field.
void append_csv_field(std::string& out, std::string_view text);

}  // namespace sampledump
