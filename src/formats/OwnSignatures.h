// Signatures of the library's own container formats (vector objects, layers, layers with
// objects). Their writers are not built yet; detection and future writers share these bytes.
#pragma once

#include <cstddef>

namespace ownsig {
inline constexpr char kVectorObjects[8] = {'O', 'V', 'V', 'E', 'C', 'T', '\x1A', '\n'};
inline constexpr char kLayers[8] = {'O', 'V', 'L', 'A', 'Y', 'R', '\x1A', '\n'};
inline constexpr char kLayersAndObjects[8] = {'O', 'V', 'A', 'L', 'L', 'O', '\x1A', '\n'};
inline constexpr std::size_t kLength = 8;
}  // namespace ownsig
