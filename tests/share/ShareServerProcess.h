// The built scan server as a child process on a free loopback port, in a private folder with
// the virtual scanner and a device list, and a small HTTP client to talk to it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sharetest {

struct HttpResult {
  long status = 0;  // 0: no answer
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

// One request with a bounded time; `url` absolute, `headers` as "Name: value".
HttpResult Http(const std::string& method, const std::string& url, const std::string& body = {},
                const std::vector<std::string>& headers = {});

// GETs `url` and hangs up once `count` body bytes came, after calling `onFirstBytes` with
// them while the connection is still open; what came before the hang-up (status, headers, body).
HttpResult GetFirstBytesThenHangUp(const std::string& url, std::size_t count,
                                   const std::function<void(const std::string&)>& onFirstBytes);

// GETs `url` and notes, for each piece of the body, how many bytes had come in all and when
// (seconds since the request began).
struct Arrival {
  std::size_t bytesSoFar = 0;
  double seconds = 0;
};
HttpResult GetNotingArrivals(const std::string& url, std::vector<Arrival>& arrivals);

class ShareServerProcess {
 public:
  ShareServerProcess(const std::filesystem::path& folder, const std::vector<std::string>& arguments);
  ~ShareServerProcess();  // stops the server and waits for it
  ShareServerProcess(const ShareServerProcess&) = delete;
  ShareServerProcess& operator=(const ShareServerProcess&) = delete;

  // The base URLs it printed; empty when it did not start (Error() says why).
  const std::vector<std::string>& BaseUrls() const { return fUrls; }
  // Reads the URLs it prints later until there are `count` in all or `wait` has passed.
  const std::vector<std::string>& WaitForUrls(std::size_t count, std::chrono::milliseconds wait);
  std::string Origin() const;  // "http://127.0.0.1:PORT"
  std::string Error() const;
  // Stops it: SIGTERM, then SIGKILL after a while; the exit status.
  int Stop();

 private:
  std::filesystem::path fFolder;
  void ReadLines(std::chrono::milliseconds wait, bool stopAtPause, std::size_t count);

  int fPid = -1;
  int fOut = -1;  // its standard output, kept open so that later lines have a reader
  std::string fPending;  // a line not yet ended
  int fExit = -1;
  std::vector<std::string> fUrls;
};

}  // namespace sharetest
