// Programming errors of the imaging library: a fixed English text, thrown where a caller broke
// a precondition ("Active layer does not contain bitmap"). Device and file failures never use it.
#pragma once

#include <stdexcept>
#include <string>

class EOVException : public std::runtime_error {
 public:
  explicit EOVException(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};
