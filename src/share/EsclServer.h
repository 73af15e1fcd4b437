// The eSCL service of every shared source. Clients' requests are answered on the listening
// sockets' threads; scans run on the engine thread (the caller of RunEngine), one job at a
// time, because the engine is driven from one thread only.
#pragma once

#include "share/EsclDocuments.h"
#include "share/HttpDaemon.h"
#include "share/ServiceAdvertiser.h"
#include "share/ShareJobs.h"
#include "share/ShareOptions.h"
#include "share/SharedSource.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class TEsclServer {
 public:
  // Starts listening; raises std::runtime_error when no address can be listened on.
  TEsclServer(std::vector<TSharedSource> sources, const TShareOptions& options);
  ~TEsclServer();
  TEsclServer(const TEsclServer&) = delete;
  TEsclServer& operator=(const TEsclServer&) = delete;

  // Each source's base URL, in the order the sources were given or added.
  std::vector<std::string> BaseUrls() const;
  std::vector<std::string> SourceNames() const;
  // On the engine thread: shares a source found after the start; its base URL. A source
  // shared already is not added again (an empty answer).
  std::string AddSource(const std::string& name, const TSourceCapabilities& capabilities);
  // Runs `task` on the engine thread between jobs; callable from any thread.
  void PostToEngine(std::function<void()> task);
  // Runs the queued scans on the calling thread until `stop` is set.
  void RunEngine(const std::atomic<bool>& stop);

  // "/eSCL" for a single source named by --device, "/eSCL/<path name>" for each otherwise:
  // sources found later must not move the ones shared already.
  static std::vector<std::string> BasePaths(const std::vector<TSharedSource>& sources, bool conventionalForOne);

 private:
  struct Served {
    TSharedSource source;
    std::string basePath;
    TDeviceJobs jobs;
    // The feeder's paper as last read on the engine thread: -1 cannot tell, 0 empty, 1 loaded.
    std::atomic<int> feederLoaded{-1};
    std::atomic<bool> feederAsked{true};  // a status was asked since it was read
    std::chrono::steady_clock::time_point feederRead;
  };
  struct Queued {
    Served* served;
    std::shared_ptr<TShareJob> job;
  };

  THttpResponse Handle(const THttpRequest& request);
  THttpResponse HandleDevice(Served& served, const std::string& rest, const THttpRequest& request);
  THttpResponse PostScanJob(Served& served, const THttpRequest& request);
  THttpResponse NextDocument(Served& served, const std::shared_ptr<TShareJob>& job);
  THttpResponse Status(Served& served);
  THttpResponse WebPage();
  // Runs one job from the page's form and answers with its (first) page as a download.
  THttpResponse WebScan(const THttpRequest& request);
  // Starts the job on the engine thread; nullptr when the device is busy.
  std::shared_ptr<TShareJob> Enqueue(Served& served, const TScanRequest& request);
  // On the engine thread: the feeders' paper read again where a client is watching.
  void RefreshFeeders();

  Served* Find(const std::string& path) const;
  void Advertise(const Served& served);

  // Added to by the engine thread only (under the lock); never shrinks, so a Served stays put.
  mutable std::shared_mutex fServedMutex;
  std::vector<std::unique_ptr<Served>> fServed;
  std::vector<TFormatOffer> fFormats;
  std::chrono::seconds fJobTimeout;
  std::string fUrlHost;
  int fPort = 0;
  std::mutex fQueueMutex;
  std::condition_variable fQueueChanged;
  std::deque<Queued> fQueue;
  std::deque<std::function<void()>> fTasks;
  std::string fAdminUrl;  // the server's own page, as clients on the network reach it
  std::unique_ptr<TServiceAdvertiser> fAdvertiser;  // only when listening beyond loopback
  std::vector<std::unique_ptr<THttpDaemon>> fDaemons;  // last: stopped first
};
