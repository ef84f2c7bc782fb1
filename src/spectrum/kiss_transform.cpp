/*
 * Puts KissFFT's forward transforms behind real_transform. The factory picks a class by the parity
 * of the length and turns a configuration that could not be allocated into a null result. Either
 * class writes bins 0 to n / 2.
 */
#include "spectrum/kiss_transform.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <cstdlib>
#include <vector>

namespace sampledump {
namespace {

class kiss_real final : public real_transform {
 public:
  explicit kiss_real(std::size_t n)
      : config_(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr)) {}
  ~kiss_real() override { kiss_fftr_free(config_); }
  kiss_real(const kiss_real&) = delete;
  kiss_real& operator=(const kiss_real&) = delete;
  bool made() const { return config_ != nullptr; }
  void forward(const float* in, std::complex<float>* out) override {
    // std::complex<float> is laid out as kiss_fft_cpx is, real then imaginary.
    kiss_fftr(config_, in, reinterpret_cast<kiss_fft_cpx*>(out));
  }

 private:
  kiss_fftr_cfg config_;
};

class kiss_complex final : public real_transform {
 public:
  explicit kiss_complex(std::size_t n)
      : n_(n), config_(kiss_fft_alloc(static_cast<int>(n), 0, nullptr, nullptr)), in_(n), out_(n) {}
  ~kiss_complex() override { kiss_fft_free(config_); }
  kiss_complex(const kiss_complex&) = delete;
  kiss_complex& operator=(const kiss_complex&) = delete;
  bool made() const { return config_ != nullptr; }
  void forward(const float* in, std::complex<float>* out) override {
    for (std::size_t j = 0; j < n_; ++j) in_[j] = {in[j], 0};
    kiss_fft(config_, in_.data(), out_.data());
    // Real input makes the upper bins conjugates of the lower ones, so for n = 5 bins 0 to 2 are
    // enough.
    for (std::size_t k = 0; k <= n_ / 2; ++k) out[k] = {out_[k].r, out_[k].i};
  }

 private:
  std::size_t n_;
  kiss_fft_cfg config_;
  // Scratch that each forward call overwrites, so two threads must not share one object.
  std::vector<kiss_fft_cpx> in_;
  std::vector<kiss_fft_cpx> out_;
};

template <typename T>
std::unique_ptr<real_transform> made(std::unique_ptr<T> t) {
  if (!t->made()) return nullptr;
  return t;
}

}  // namespace

std::unique_ptr<real_transform> make_kiss_transform(std::size_t n) {
  // The upper bound keeps n within int, to which the constructors cast it.
  if (n < 2 || n > (1u << 30)) return nullptr;
  // KissFFT's real transform takes even lengths only.
  if (n % 2 == 0) return made(std::make_unique<kiss_real>(n));
  return made(std::make_unique<kiss_complex>(n));
}

}  // namespace sampledump
