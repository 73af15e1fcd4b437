// Which clients the --allow networks let in, IPv4 clients on an IPv6 socket included.
#include "share/ClientFilter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// Builds a socket address from numeric text. IPv4 is tried first, and text that fails it must
// parse as IPv6, otherwise a failure naming the text is recorded. The storage is zeroed, so the
// port stays 0; the filter only looks at the address.
sockaddr_storage Address(const char* text) {
  sockaddr_storage storage{};
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage); inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    EXPECT_EQ(inet_pton(AF_INET6, text, &v6->sin6_addr), 1) << text;
    v6->sin6_family = AF_INET6;
  }
  return storage;
}

TEST(ClientFilter, NetworksAdmitTheirClientsOnly) {
  // Three kinds of entry: an IPv4 network, an IPv6 network, and a bare address with no prefix
  // length that admits only that host.
  const TClientFilter filter({"192.168.1.0/24", "fd00::/8", "10.1.2.3"});
  struct Case {
    const char* client;
    bool allowed;
  };
  for (const Case& c : {Case{"192.168.1.77", true}, {"192.168.2.1", false}, {"::ffff:192.168.1.9", true},
                        {"::ffff:192.168.3.9", false}, {"fd12:3456::1", true}, {"fe80::1", false},
                        {"10.1.2.3", true}, {"10.1.2.4", false}, {"::1", false}}) {
    const sockaddr_storage address = Address(c.client);
    EXPECT_EQ(filter.Allows(reinterpret_cast<const sockaddr*>(&address)), c.allowed) << c.client;
  }
  const sockaddr_storage any = Address("203.0.113.5");
  // A filter built with no networks lets every client in.
  EXPECT_TRUE(TClientFilter().Allows(reinterpret_cast<const sockaddr*>(&any)));
}

TEST(ClientFilter, OnlyNumericNetworksAreTaken) {
  // A prefix runs from 0 to 32 for IPv4 and from 0 to 128 for IPv6.
  for (const char* text : {"192.168.1.0/24", "0.0.0.0/0", "::/0", "fe80::/10", "127.0.0.1"})
    EXPECT_TRUE(TClientFilter::ParseNetwork(text)) << text;
  // Host names are refused rather than resolved. A slash must be followed by a decimal length
  // within range, and empty text is refused.
  for (const char* text : {"localhost", "192.168.1.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0.0/-1", ""})
    EXPECT_FALSE(TClientFilter::ParseNetwork(text)) << text;
}

}  // namespace
