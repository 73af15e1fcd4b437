// Sources that appear after the start: SANE's devices, known when the device search that runs
// in the background has ended. The search's news arrives on a thread of the manager; it only
// posts a task to the engine thread, which lists the sources again and shares the new ones.
#pragma once

#include <memory>
#include <mutex>

class TEsclServer;

class TLateSources {
 public:
  // Starts the search; its news goes to `server` until this object is gone.
  explicit TLateSources(TEsclServer& server);
  ~TLateSources();
  TLateSources(const TLateSources&) = delete;
  TLateSources& operator=(const TLateSources&) = delete;

  // On the engine thread: shares every listed source not shared yet and that reports what it
  // can scan, and prints its base URL.
  static void ShareNewSources(TEsclServer& server);

 private:
  struct Link {
    std::mutex mutex;
    TEsclServer* server = nullptr;  // nullptr once the server is going away
  };
  std::shared_ptr<Link> fLink;
};
