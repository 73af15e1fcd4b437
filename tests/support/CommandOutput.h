// What a shell command prints (standard output and error together), for tests that check a
// file with a tool of the system (qpdf, pdfimages, pdftotext) and skip when it is missing.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace test_support {

inline std::string CommandOutput(const std::string& command) {
  std::string output;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
  return output;
}

inline bool HaveTool(const char* tool) {
  return CommandOutput(std::string("command -v ") + tool).find(tool) != std::string::npos;
}

}  // namespace test_support
