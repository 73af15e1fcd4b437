// Entry of the scan server: turns the stop signals into an end of the engine loop before any
// thread starts, builds the library, lists and reads the shared sources, prints their base
// URLs and runs the scans on this thread until stopped.
#include "library/Library.h"
#include "scan/CancelSignals.h"
#include "share/EsclServer.h"
#include "share/ShareOptions.h"
#include "share/SourceScanner.h"
#include "twain/engine/TwainDeviceSearch.h"

#include <exception>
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
    TOVLibrary library;
    const TSourceList list = ListShareableSources(parsed.options.devices);
    if (!list.error.empty()) {
      std::cerr << "scanbench-share: " << list.error << '\n';
      return 1;
    }
    // Jobs list the sources again: from here on they use what this search found.
    OVTW_SetDeviceSearch(TOVDeviceSearch::Never);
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
    server.RunEngine(stopSignals.CancelRequested());
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "scanbench-share: " << e.what() << '\n';
    return 1;
  }
}
