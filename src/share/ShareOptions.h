// The scan server's command line: where it listens, which clients it takes, which sources it
// offers. Loopback only unless an address is given.
#pragma once

#include <string>
#include <vector>

struct TShareOptions {
  std::vector<std::string> listen;   // addresses to bind; empty: 127.0.0.1 and ::1
  int port = 8090;                   // 0: any free port (the URLs printed say which)
  std::vector<std::string> allow;    // client networks as CIDR; empty: every client that reaches us
  std::vector<std::string> devices;  // sources to share by name; empty: every source
  int jobTimeoutSeconds = 60;        // a job whose client stops asking for it frees the device
  bool help = false;
};

struct TShareOptionsResult {
  TShareOptions options;
  std::string error;  // set when the command line cannot be used
};

TShareOptionsResult ParseShareOptions(const std::vector<std::string>& arguments);
std::string ShareUsage();
