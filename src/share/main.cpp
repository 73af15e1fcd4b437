// Entry of the scan server: turns the stop signals into an end of the engine loop before any
// thread starts, builds the library, lists and reads the sources found without waiting for
// SANE's device search, prints their base URLs and runs the scans on this thread until
// stopped; SANE's devices are added when the search in the background ends.
#include "library/Library.h"
#include "scan/CancelSignals.h"
#include "share/EsclServer.h"
#include "share/LateSources.h"
#include "share/ShareOptions.h"
#include "share/SourceScanner.h"
#include "twain/engine/TwainDeviceSearch.h"

#include <csignal>
#include <exception>
#include <optional>
#include <iostream>

int main(int argc, char** argv) {
  const TCancelSignals stopSignals;
  try {
    const TShareOptionsResult parsed = ParseShareOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
      std::cerr << "scanbench-share: " << parsed.error << "\n" << ShareUsage();
      return 2;
    }
    if (parsed.options.help) {
      std::cout << ShareUsage();
      return 0;
    }
    // A URL printed to a reader that went away is no reason to stop serving.
    std::signal(SIGPIPE, SIG_IGN);
    TOVLibrary library;
    // Jobs list the sources again: they never wait for a search, and use what the last one found.
    OVTW_SetDeviceSearch(TOVDeviceSearch::Never);
    const std::vector<std::string>& wanted = parsed.options.devices;
    TSourceList list = ListShareableSources(wanted);
    const bool searchNow = !list.error.empty() || list.names.empty();
    if (searchNow) {
      // A name only SANE's search can find, or nothing to share without it: nothing to wait for.
      OVTW_SetDeviceSearch(TOVDeviceSearch::IfUnknown);
      list = ListShareableSources(wanted);
      OVTW_SetDeviceSearch(TOVDeviceSearch::Never);
    }
    if (!list.error.empty()) {
      std::cerr << "scanbench-share: " << list.error << '\n';
      return 1;
    }
    std::vector<TSharedSource> sources;
    const std::vector<std::string> pathNames = PathNames(list.names);
    for (std::size_t i = 0; i < list.names.size(); ++i) {
      std::string error;
      auto caps = ReadSourceCapabilities(list.names[i], error);
      if (!caps) {
        // Not offered rather than offered broken: a client would see a scanner that cannot scan.
        std::cerr << "scanbench-share: " << list.names[i] << ": " << error << "; not shared\n";
        continue;
      }
      sources.push_back({list.names[i], pathNames[i], SourceUuid(list.names[i]), *caps});
    }
    if (sources.empty()) {
      std::cerr << "scanbench-share: no scanner source to share\n";
      return 1;
    }
    TEsclServer server(std::move(sources), parsed.options);
    for (const auto& url : server.BaseUrls()) std::cout << url << '\n';
    std::cout.flush();
    // Named sources are all found; otherwise SANE's devices join when its search ends.
    std::optional<TLateSources> late;
    if (wanted.empty() && !searchNow) late.emplace(server);
    server.RunEngine(stopSignals.CancelRequested());
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "scanbench-share: " << e.what() << '\n';
    return 1;
  }
}
