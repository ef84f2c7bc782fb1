// The native transform: KissFFT's, in single precision, as Debian builds it (libkissfft-dev).
// Built only where CMake finds the library (SAMPLEDUMP_HAVE_KISSFFT).
#pragma once

#include <cstddef>
#include <memory>

#include "spectrum/transform.h"

namespace sampledump {

// The transform of segments of `n` values: the real transform for an even n, the complex one
// for an odd n.
std::unique_ptr<real_transform> make_kiss_transform(std::size_t n);

}  // namespace sampledump
