// Which clients may talk to the server: networks given as CIDR, IPv4 or IPv6. An IPv4 client
// reaching an IPv6 socket (as ::ffff:a.b.c.d) is matched as the IPv4 address it is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

// "192.168.1.7" or "fe80::1": an address given as digits, never a name to look up.
bool IsNumericAddress(const std::string& text);

class TClientFilter {
 public:
  struct Network {
    std::array<std::uint8_t, 16> address{};  // IPv4 as ::ffff:a.b.c.d
    int prefixBits = 0;                      // of the 128
  };

  // "10.0.0.0/8", "fd00::/8", or a single address; nullopt when it is not one.
  static std::optional<Network> ParseNetwork(const std::string& text);

  TClientFilter() = default;  // takes every client
  explicit TClientFilter(const std::vector<std::string>& networks);  // the texts were checked

  bool Allows(const sockaddr* address) const;

 private:
  std::vector<Network> fNetworks;
};
