// One listening socket of the server: requests in, responses out, whole or streamed. Each connection has
// its own thread, so a handler may wait (for a page being scanned) without holding up others;
// connections are limited in number, per client and in idle time, request bodies in size.
#pragma once

#include "share/ClientFilter.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

struct THttpRequest {
  std::string method;
  std::string path;
  std::string body;
  bool bodyTooLarge = false;  // the body was cut off at the limit; it must be refused
  std::string origin;  // the Origin header a browser sends with a page's requests; empty when none
  std::string host;    // the Host header: the address the client asked for
};

// Reads the next bytes of a body whose length is not known in advance into `buffer` (it may
// wait for them): how many (at least 1), 0 at its end, or -1 when it broke off.
using THttpBodyReader = std::function<long(char* buffer, std::size_t max)>;

struct THttpResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set: the body comes from here, sent in chunks as it is read, and `body` is not used.
  THttpBodyReader bodyReader;
  // Called when the response did not reach the client whole (it went away).
  std::function<void()> onIncomplete;
};

using THttpHandler = std::function<THttpResponse(const THttpRequest&)>;

class THttpDaemon {
 public:
  static constexpr std::size_t kMaxBody = 64 * 1024;

  // Listens on `address` (numeric; an IPv6 address, "::" too, takes IPv6 clients only); raises
  // std::runtime_error when it cannot.
  THttpDaemon(const std::string& address, int port, TClientFilter filter, THttpHandler handler);
  ~THttpDaemon();
  THttpDaemon(const THttpDaemon&) = delete;
  THttpDaemon& operator=(const THttpDaemon&) = delete;

  int Port() const;

 private:
  TClientFilter fFilter;
  THttpHandler fHandler;
  MHD_Daemon* fDaemon = nullptr;

  friend struct THttpDaemonCallbacks;
};
