/*
 * Reads an ICC profile whole, after checking that the path names a regular file of plausible size.
 * Any failure yields empty bytes and an error naming the path and the reason.
 */
#include "scan/IccProfileFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <filesystem>

namespace {

// Far above any real profile (a few kilobytes to a few megabytes); a larger file is no profile.
constexpr std::uintmax_t kMaxProfileBytes = 64u << 20;
// A profile's header alone is 128 bytes.
constexpr std::uintmax_t kMinProfileBytes = 128;

}  // namespace

TIccProfileFile ReadIccProfile(const std::string& path) {
  TIccProfileFile result;
  // Every failure returns through this lambda, so bytes that were partly read never reach the
  // caller.
  const auto fail = [&](const std::string& reason) {
    result.bytes.clear();
    result.error = "ICC profile " + path + ": " + reason;
    return result;
  };
  std::error_code code;
  const auto status = std::filesystem::status(path, code);
  if (code) return fail("cannot be read (" + code.message() + ")");
  if (!std::filesystem::is_regular_file(status)) return fail("not a file");
  const std::uintmax_t size = std::filesystem::file_size(path, code);
  if (code) return fail("cannot be read (" + code.message() + ")");
  // With bounds of 128 bytes and 64 MiB, a 100-byte file fails as too small and a 100 MiB file as
  // too large.
  if (size < kMinProfileBytes || size > kMaxProfileBytes) return fail("too " + std::string(size < kMinProfileBytes ? "small" : "large") + " for an ICC profile");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
  result.bytes.resize(static_cast<std::size_t>(size));
  // A file that shrank after its size was taken fails here.
  if (!in.read(reinterpret_cast<char*>(result.bytes.data()), static_cast<std::streamsize>(size)))
    return fail("cannot be read whole");
  return result;
}
