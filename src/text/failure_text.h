// Why a recording could not be read, in the words that every program, the Python module and
// the page give after the file's name: one table. The page's worker reads it through the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sampledump {

enum class failure_kind : std::uint8_t {
  not_a_recording,  // the first four bytes are not "KM01"
  cannot_open,      // followed by ": " and the system's reason
  read_error,       // followed by ": " and the system's reason
  changed,          // the page: the chosen file ended before what was read of it
};

struct failure_entry {
  failure_kind kind;
  std::string_view key;  // the name the page's worker knows it by
  std::string_view text;
};

inline constexpr failure_entry failure_texts[] = {
    {failure_kind::not_a_recording, "notRecording", "not a recording: no KM01 header"},
    {failure_kind::cannot_open, "cannotOpen", "cannot open"},
    {failure_kind::read_error, "readError", "read error"},
    {failure_kind::changed, "changed",
     "read error: the file could not be read to its end; it may have changed since it was "
     "chosen"},
};

constexpr std::string_view failure_text(failure_kind f) {
  return failure_texts[static_cast<std::size_t>(f)].text;
}
static_assert(failure_texts[static_cast<std::size_t>(failure_kind::changed)].kind ==
              failure_kind::changed);

// The text followed by ": " and the system's words for error number `error` ("unknown error"
// for 0): "read error: Is a directory".
std::string failure_text(failure_kind f, int error);

}  // namespace sampledump
