// The shared sources announced on the local network as eSCL scanners (_uscan._tcp) through
// the Avahi daemon, when it runs: the server works without it. Avahi's own thread answers the
// daemon; Advertise may be called from any thread, also after the start (sources found late).
#pragma once

#include "share/UscanTxtRecord.h"

#include <memory>
#include <string>
#include <vector>

struct AvahiThreadedPoll;
struct AvahiClient;

class TServiceAdvertiser {
 public:
  // Connects to the daemon; when it cannot, says so in one line on standard error and
  // advertises nothing.
  explicit TServiceAdvertiser(int port);
  ~TServiceAdvertiser();
  TServiceAdvertiser(const TServiceAdvertiser&) = delete;
  TServiceAdvertiser& operator=(const TServiceAdvertiser&) = delete;

  // `name` is what clients list the scanner as (another is chosen when it is taken).
  void Advertise(const std::string& name, const TTxtRecord& txt);

 private:
  struct Service;
  friend struct TServiceAdvertiserCallbacks;

  void PublishAll(AvahiClient* client);  // with Avahi's lock held
  void Publish(AvahiClient* client, Service& service);

  int fPort;
  AvahiThreadedPoll* fPoll = nullptr;
  AvahiClient* fClient = nullptr;
  bool fRunning = false;  // the daemon takes services
  std::vector<std::unique_ptr<Service>> fServices;
};
