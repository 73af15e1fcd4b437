// The device search that must not hold up the window: sources that need no search (the virtual
// devices) are listed at once, and the ones a search finds (SANE's, network backends included,
// seconds per search) are announced on the user-interface thread when the search ends.
//
// While an object of this class lives, listings never search; the search runs on a thread of
// the manager. Its end is handed to `found`, queued to the thread that owns `receiver` (the
// main window): the engine is never called from the manager's thread. The object must go
// before the receiver does; destroying it before the search ends drops the news.
#pragma once

#include <functional>
#include <memory>

class QObject;

class TBackgroundDeviceSearch {
 public:
  TBackgroundDeviceSearch(QObject& receiver, std::function<void()> found);
  ~TBackgroundDeviceSearch();
  TBackgroundDeviceSearch(const TBackgroundDeviceSearch&) = delete;
  TBackgroundDeviceSearch& operator=(const TBackgroundDeviceSearch&) = delete;

  // False when the manager offers no background search (another manager): its listings
  // search as they always did, and `found` never runs.
  bool Started() const { return fStarted; }

  struct Shared;

 private:
  std::shared_ptr<Shared> fShared;
  bool fStarted = false;
};
