/*
 * Appends a CSV field, quoting it only when its text requires that.
 */
#include "text/csv.h"

namespace sampledump {

void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace sampledump
