// Windows has no call that starts a file's writing back without waiting for it.
#include "platform/writeback.h"

namespace sampledump {

void start_writeback(int, unsigned long long, std::size_t) {}

}  // namespace sampledump
