// The framework's error for an image a codec could not build or read.
#pragma once

#include <stdexcept>
#include <string>

class EInvalidGraphic : public std::runtime_error {
 public:
  explicit EInvalidGraphic(const std::string& message) : std::runtime_error(message) {}
};
