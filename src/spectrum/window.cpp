/*
 * Finds windows by name and computes their samples, both from one table of cosine weights.
 */
#include "spectrum/window.h"

#include <array>
#include <cmath>
#include <numbers>

namespace sampledump {
namespace {

struct window_entry {
  window_kind kind;
  std::string_view name;
  std::array<double, 5> a;  // the cosines' weights, from k = 0
};

// The rows keep the order of window_kind, because window_name and make_window index the table by
// the enum's value; weights left out are zero.
constexpr window_entry windows[] = {
    {window_kind::hann, "hann", {0.5, 0.5}},
    {window_kind::hamming, "hamming", {0.54, 0.46}},
    {window_kind::blackman, "blackman", {0.42, 0.50, 0.08}},
    {window_kind::flattop,
     "flattop",
     {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}},
    {window_kind::boxcar, "boxcar", {1}},
};

}  // namespace

const char* const window_names_text = "hann, hamming, blackman, flattop or boxcar";

// The match is exact, case included: "Hann" finds nothing.
std::optional<window_kind> window_named(std::string_view name) {
  for (const window_entry& w : windows)
    if (w.name == name) return w.kind;
  return std::nullopt;
}

std::string_view window_name(window_kind w) { return windows[static_cast<int>(w)].name; }

std::vector<double> make_window(window_kind w, std::size_t n) {
  const auto& a = windows[static_cast<int>(w)].a;
  std::vector<double> out(n);
  for (std::size_t j = 0; j < n; ++j) {
    double sum = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
      // Dividing by n, not n - 1, makes the window periodic: hann with n = 4 gives 0, 0.5, 1, 0.5.
      const double c =
          std::cos(2 * std::numbers::pi * static_cast<double>(k * j) / static_cast<double>(n));
      sum += (k % 2 ? -a[k] : a[k]) * c;
    }
    out[j] = sum;
  }
  return out;
}

}  // namespace sampledump
