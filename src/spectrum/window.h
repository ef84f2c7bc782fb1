// The windows a segment is multiplied by before its transform, each as the scientific Python
// stack's get_window(name, n) makes it for spectral analysis (periodic: the symmetric window of
// n + 1 points without its last): a sum of cosines w[j] = sum over k of (-1)^k a[k] cos(2 pi k
// j / n).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace sampledump {

enum class window_kind { hann, hamming, blackman, flattop, boxcar };

// The window by its name, "hann" to "boxcar"; none for another name.
std::optional<window_kind> window_named(std::string_view name);
std::string_view window_name(window_kind w);

// The names, for a message: "hann, hamming, blackman, flattop or boxcar".
extern const char* const window_names_text;

std::vector<double> make_window(window_kind w, std::size_t n);

}  // namespace sampledump
