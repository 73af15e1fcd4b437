/*
 * Turns allowed networks into 16-byte addresses, storing IPv4 in its IPv4-mapped IPv6 form so one
 * prefix comparison serves both families. Allows maps each client address the same way and accepts
 * it when the leading prefixBits of any network match.
 */
#include "share/ClientFilter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace {

// Builds ::ffff:a.b.c.d: ten zero bytes, two 0xFF bytes, then the four address bytes in the
// network order in_addr holds them in.
std::array<std::uint8_t, 16> MappedIPv4(const in_addr& address) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[10] = bytes[11] = 0xFF;
  std::memcpy(bytes.data() + 12, &address, 4);
  return bytes;
}

// IPv4 is tried first, and isIPv4 tells the caller which prefix range applies. Host names and
// malformed text give nullopt.
std::optional<std::array<std::uint8_t, 16>> ParseAddress(const std::string& text, bool& isIPv4) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    isIPv4 = true;
    return MappedIPv4(v4);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    isIPv4 = false;
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6, 16);
    return bytes;
  }
  return std::nullopt;
}

}  // namespace

bool IsNumericAddress(const std::string& text) {
  bool isIPv4 = false;
  return ParseAddress(text, isIPv4).has_value();
}

std::optional<TClientFilter::Network> TClientFilter::ParseNetwork(const std::string& text) {
  const auto slash = text.find('/');
  bool isIPv4 = false;
  const auto address = ParseAddress(text.substr(0, slash), isIPv4);
  if (!address) return std::nullopt;
  const int maxBits = isIPv4 ? 32 : 128;
  int bits = maxBits;
  if (slash != std::string::npos) {
    const std::string prefix = text.substr(slash + 1);
    const auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), bits);
    // Refuses "a/", trailing characters such as "8x", and negative or too long prefixes. Without a
    // slash the network is the single address, at 32 or 128 bits.
    if (prefix.empty() || error != std::errc() || end != prefix.data() + prefix.size() || bits < 0 || bits > maxBits)
      return std::nullopt;
  }
  Network network;
  network.address = *address;
  network.prefixBits = isIPv4 ? bits + 96 : bits;
  return network;
}

// Texts that do not parse are dropped. If every text fails, the filter is empty and takes every
// client.
TClientFilter::TClientFilter(const std::vector<std::string>& networks) {
  for (const auto& text : networks)
    if (const auto network = ParseNetwork(text)) fNetworks.push_back(*network);
}

bool TClientFilter::Allows(const sockaddr* address) const {
  // Only a filter with no networks admits a null address or a family other than IPv4 and IPv6.
  if (fNetworks.empty()) return true;
  if (address == nullptr) return false;
  std::array<std::uint8_t, 16> client{};
  if (address->sa_family == AF_INET) {
    client = MappedIPv4(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
  } else if (address->sa_family == AF_INET6) {
    std::memcpy(client.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
  } else {
    return false;
  }
  for (const auto& network : fNetworks) {
    // Example: 20 bits compares 2 whole bytes, then the third under mask 0xF0. At 128 bits rest is
    // 0, so index 16 is never read.
    const int whole = network.prefixBits / 8, rest = network.prefixBits % 8;
    if (std::memcmp(client.data(), network.address.data(), static_cast<std::size_t>(whole)) != 0) continue;
    if (rest != 0) {
      const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
      if ((client[static_cast<std::size_t>(whole)] & mask) != (network.address[static_cast<std::size_t>(whole)] & mask))
        continue;
    }
    return true;
  }
  return false;
}
