// The engine's side of the server: listing the sources, reading what each can scan, and
// scanning a job's pages into encoded documents. Each call opens its own session with the
// manager, so no setting of one job carries into the next. To be called from one thread only
// (the engine's), never from the clients' threads.
#pragma once

#include "share/SharedSource.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class TShareJob;

struct TSourceList {
  std::vector<std::string> names;
  std::string error;  // set when a wanted name names no source (or several)
};

// Every TWAIN source, or the ones `wanted` names (exactly or by a unique prefix), in the
// order asked, each once.
TSourceList ListShareableSources(const std::vector<std::string>& wanted);
std::optional<TSourceCapabilities> ReadSourceCapabilities(const std::string& name, std::string& error);
// Whether paper is in the source's feeder; nothing when the source cannot tell.
std::optional<bool> ReadFeederLoaded(const std::string& name);
// Scans the job's pages and ends it; stops early when the job is cancelled, and cancels it when
// no client reads its page for `clientTimeout`.
void RunScanJob(const std::string& sourceName, TShareJob& job, std::chrono::seconds clientTimeout);
