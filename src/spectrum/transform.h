// The one transform the spectrum needs: the discrete Fourier transform of a segment of real
// values, its first n / 2 + 1 bins. The estimate (welch.h) takes it as a seam, so the native
// build supplies the library's (kiss_transform.h) and the page's WebAssembly build its own.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>

namespace sampledump {

class real_transform {
 public:
  virtual ~real_transform() = default;
  // X[k] = sum over j of in[j] exp(-2 pi i j k / n), for k = 0 .. n / 2; `in` holds n values.
  virtual void forward(const float* in, std::complex<float>* out) = 0;
};

// Makes the transform of segments of `n` values; null when none can be made.
using transform_maker = std::unique_ptr<real_transform> (*)(std::size_t n);

}  // namespace sampledump
