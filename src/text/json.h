// Text for people and for JSON: strings in JSON, and file names as the reports show them.
#pragma once

#include <string>
#include <string_view>

namespace sampledump {

// Appends `bytes` as a JSON string, in quotes. Valid UTF-8 passes as it is; '"', '\\' and the
// control characters (below 0x20, and 0x7F) are escaped; each byte that is not part of a valid
// UTF-8 character becomes the character of that byte's value, U+0080 to U+00FF, written as
// \\u0080 to \\u00ff. The text is valid JSON in valid UTF-8 whatever the bytes.
void append_json_string(std::string& out, std::string_view bytes);

// Appends the text of the JSON string that append_json_string writes for `bytes`, unescaped:
// valid UTF-8 as it is, each other byte as the character of its value, U+0080 to U+00FF, in
// UTF-8. The text is valid UTF-8 whatever the bytes (a file's name in a CSV table).
void append_json_text(std::string& out, std::string_view bytes);

// Appends a file name as the reports show it: as it is when it is UTF-8 without control
// characters, else as append_json_string writes it, in quotes, so that no name can break a
// line of text or send a terminal a control sequence.
void append_display_name(std::string& out, std::string_view path);

}  // namespace sampledump
