/*
 * Shares the sources that appear after startup. The background device search calls back on another
 * thread, which only posts ShareNewSources to the server's engine thread. A shared Link guarded by
 * its mutex lets the destructor cut off that callback once the server is going away.
 */
#include "share/LateSources.h"

#include "share/EsclServer.h"
#include "share/SourceScanner.h"
#include "twain/engine/TwainDeviceSearch.h"

#include <algorithm>
#include <iostream>

TLateSources::TLateSources(TEsclServer& server) : fLink(std::make_shared<Link>()) {
  fLink->server = &server;
  OVTW_SearchDevicesInBackground([link = fLink] {
    // Held across the check and the post so the destructor cannot clear the pointer between them.
    const std::lock_guard lock(link->mutex);
    if (link->server == nullptr) return;
    TEsclServer& target = *link->server;
    target.PostToEngine([&target] { ShareNewSources(target); });
  });
}

TLateSources::~TLateSources() {
  const std::lock_guard lock(fLink->mutex);
  fLink->server = nullptr;
}

void TLateSources::ShareNewSources(TEsclServer& server) {
  const std::vector<std::string> shared = server.SourceNames();
  for (const auto& name : ListShareableSources({}).names) {
    if (std::find(shared.begin(), shared.end(), name) != shared.end()) continue;
    std::string error;
    const auto caps = ReadSourceCapabilities(name, error);
    if (!caps) {
      std::cerr << "scanbench-share: " << name << ": " << error << "; not shared\n";
      continue;
    }
    const std::string url = server.AddSource(name, *caps);
    if (!url.empty()) std::cout << url << std::endl;
  }
}
