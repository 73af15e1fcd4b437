// Handing the calling thread's posted platform messages to their windows outside a
// GetMessage loop (the framework's "process pending messages").
#pragma once

#include <functional>

// What to do with a WM_QUIT met while draining.
enum class TQuitHandling {
  // Post it again, so the loop that owns the thread (an outer GetMessage) still sees it.
  Repost,
  // Take it: the caller is the outermost loop and ends itself.
  Consume,
};

struct TDrainResult {
  int dispatched = 0;  // messages handed to their window procedures
  bool quit = false;   // a WM_QUIT was met; draining stopped there
  int exitCode = 0;    // its exit code
};

// Takes every message queued for the calling thread (PeekMessage with PM_REMOVE), translates
// and dispatches it, and stops at a WM_QUIT. Messages posted while it runs are taken too.
TDrainResult DrainPostedMessages(TQuitHandling quitHandling);

// The framework's "process pending messages", for long work on the user-interface thread
// (a buffered scan repainting its rows): lets the toolkit handle its pending events, then
// drains the platform messages, re-posting a quit for the loop that owns the thread.
void ProcessMessages();
// The toolkit's part of ProcessMessages (the Qt bridge installs processEvents); empty: none.
void SetToolkitEventProcessor(std::function<void()> processor);
