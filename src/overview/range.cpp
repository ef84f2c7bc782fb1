/*
 * Runs the overview's record loop with a range resolver hooked in through the options, then turns
 * the loop's status and the resolver's state into a refusal or a finished range; the overview
 * itself is dropped.
 */
#include "overview/range.h"

#include <cerrno>
#include <memory>

#include "overview/overview.h"
#include "text/failure_text.h"

namespace sampledump {

resolve_status resolve_range(byte_source source, const address* start, const address* end,
                             range_result& out) {
  range_resolver resolver;
  start_resolving(resolver, start, end);
  overview_options options;
  options.resolver = &resolver;
  options.most_events = 0;
  auto o = std::make_unique<overview>();
  // Cleared so that a read error's text cannot pick up a value left by earlier calls.
  errno = 0;
  const overview_status status = overview_file(source, *o, options);
  const int error = errno;
  switch (status) {
    case overview_status::complete: break;
    case overview_status::not_a_recording:
      return refuse_range(out, resolve_status::not_a_recording,
                          std::string(failure_text(failure_kind::not_a_recording)));
    case overview_status::read_error:
      // A failed read refuses the range only while it is still unresolved; a range already known
      // is finished as usual.
      if (!range_known(resolver))
        return refuse_range(out, resolve_status::read_error,
                            failure_text(failure_kind::read_error, error));
      break;
  }
  return finish_resolving(resolver, out);
}

}  // namespace sampledump
