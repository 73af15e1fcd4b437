/*
 * Serves shared scan sources over eSCL. One THttpDaemon per listen address hands every request to
 * Handle, which routes the web page, the form scan and each device's paths by the longest base
 * path. A posted job goes on fQueue under fQueueMutex. A single thread in RunEngine scans one job
 * at a time, runs tasks given to PostToEngine, expires idle jobs and rereads feeder state between
 * jobs. Pages reach clients as chunked bodies read from a TPageStream, and a client that drops a
 * page cancels its job. Sources are announced only when the server listens beyond loopback.
 */
#include "share/EsclServer.h"

#include "share/ScanSettingsRequest.h"
#include "share/SourceScanner.h"
#include "share/UscanTxtRecord.h"
#include "share/WebPage.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <stdexcept>

namespace {

constexpr int kPageStallSeconds = 120;

// Plain text replies always end with a newline, and the remaining fields are left empty.
THttpResponse Plain(int status, const std::string& text) { return {status, "text/plain; charset=utf-8", text + "\n", {}, {}, {}}; }

// The 503 carries Retry-After, telling the client how many seconds to wait before it asks again.
THttpResponse Busy(const std::string& text, int retryAfterSeconds) {
  THttpResponse response = Plain(503, text);
  response.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds));
  return response;
}

// The page as it is encoded, chunked. A client gone before it had the page has no use for the
// rest: the job is cancelled and the device freed.
THttpResponse PageResponse(const std::shared_ptr<TShareJob>& job, const std::shared_ptr<TPageStream>& page) {
  // The body starts empty because bodyReader supplies it.
  THttpResponse response{200, job->Request().mimeType, {}, {}, {}, {}};
  // Returns a byte count, 0 at the end of the page, or -1 when the stream broke. Within one call
  // it also returns -1 after kPageStallSeconds one-second waits with no other result.
  response.bodyReader = [page](char* buffer, std::size_t max) -> long {
    // Waits in short steps so a page whose encoder stalled for good ends the connection.
    for (int waited = 0; waited < kPageStallSeconds; ++waited) {
      std::size_t count = 0;
      switch (page->Read(buffer, max, std::chrono::seconds(1), count)) {
        case TPageStream::TRead::Bytes:
          return static_cast<long>(count);
        case TPageStream::TRead::End:
          return 0;
        case TPageStream::TRead::Broken:
          return -1;
        default:
          break;
      }
    }
    return -1;
  };
  // Runs when the response ends before its body is complete. The lambda holds its own shared
  // pointer to the job, so the job is still there to cancel.
  response.onIncomplete = [job] { job->Cancel(); };
  return response;
}

// Compares the text as given: any address starting with "127." and the literal "::1" count as
// loopback.
bool IsLoopback(const std::string& address) { return address.starts_with("127.") || address == "::1"; }

bool IsUnspecified(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

// How clients on the network reach the server: the host's name on the local link when it
// listens on every address.
std::string NetworkHost(const std::string& address) {
  // A specific address is used as given, with IPv6 bracketed for a URL. The buffer keeps one byte
  // spare, so the name is always terminated.
  if (!IsUnspecified(address)) return address.find(':') != std::string::npos ? "[" + address + "]" : address;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  // For example, a host named "desk" becomes "desk.local".
  return std::string(name) + ".local";
}

// Brackets an IPv6 literal for a URL: "::1" becomes "[::1]".
std::string UrlHost(const std::string& address) {
  if (address.find(':') != std::string::npos) return "[" + address + "]";
  return address;
}

}  // namespace

// With conventionalForOne and exactly one source, that source is served at "/eSCL"; otherwise each
// is served at "/eSCL/<pathName>". The paths are in the same order as sources.
std::vector<std::string> TEsclServer::BasePaths(const std::vector<TSharedSource>& sources, bool conventionalForOne) {
  std::vector<std::string> paths;
  for (const auto& source : sources)
    paths.push_back(conventionalForOne && sources.size() == 1 ? "/eSCL" : "/eSCL/" + source.pathName);
  return paths;
}

TEsclServer::TEsclServer(std::vector<TSharedSource> sources, const TShareOptions& options)
    : fFormats(OfferedFormats()), fJobTimeout(options.jobTimeoutSeconds) {
  // Whether one source gets "/eSCL" depends on the number of configured devices, not on how many
  // sources were passed in.
  const std::vector<std::string> paths = BasePaths(sources, options.devices.size() == 1);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    auto served = std::make_unique<Served>();
    served->source = std::move(sources[i]);
    served->basePath = paths[i];
    fServed.push_back(std::move(served));
  }
  // With no listen addresses configured, the server binds only the two loopback addresses.
  const std::vector<std::string> addresses =
      options.listen.empty() ? std::vector<std::string>{"127.0.0.1", "::1"} : options.listen;
  // Every daemon shares one filter and one handler. The handler captures this, so the daemons must
  // stop before the server goes, and the destructor does that.
  const TClientFilter filter(options.allow);
  const auto handler = [this](const THttpRequest& request) { return Handle(request); };
  int port = options.port;
  std::string failures;
  for (const auto& address : addresses) {
    try {
      // Every address on the same port: a free port picked for the first is asked of the others.
      fDaemons.push_back(std::make_unique<THttpDaemon>(address, port, filter, handler));
      // Port 0 asks for a free port. The port the first daemon to start was given is then asked of
      // every later address.
      if (port == 0) port = fDaemons.back()->Port();
      // URLs name the first address that bound.
      if (fUrlHost.empty()) fUrlHost = UrlHost(address);
    } catch (const std::exception& e) {
      failures += std::string(failures.empty() ? "" : "; ") + e.what();
    }
  }
  // Construction fails only when no address bound, and the message joins every error with "; ".
  if (fDaemons.empty()) throw std::runtime_error(failures);
  // A second loopback address missing (a system without IPv6) leaves the server usable.
  if (!failures.empty()) std::cerr << "scanbench-share: " << failures << '\n';
  fPort = port;
  // Announced only where clients can reach it: a loopback server is not the network's scanner.
  const auto beyondLoopback = std::find_if(options.listen.begin(), options.listen.end(),
                                           [](const std::string& address) { return !IsLoopback(address); });
  if (beyondLoopback != options.listen.end()) {
    fAdminUrl = "http://" + NetworkHost(*beyondLoopback) + ":" + std::to_string(fPort) + "/";
    fAdvertiser = std::make_unique<TServiceAdvertiser>(fPort);
    for (const auto& served : fServed) Advertise(*served);
  }
}

void TEsclServer::Advertise(const Served& served) {
  // Without an advertiser nothing is announced. The record tells clients the source's base path,
  // its formats and the admin URL.
  if (fAdvertiser) fAdvertiser->Advertise(served.source.name, UscanTxtRecord(served.source, served.basePath, fFormats, fAdminUrl));
}

TEsclServer::~TEsclServer() {
  // The listeners stop (waiting for their handlers) before the jobs they read go away.
  fDaemons.clear();
}

// Every URL uses the first bound address and the shared port, even when other addresses listen as
// well.
std::vector<std::string> TEsclServer::BaseUrls() const {
  const std::shared_lock lock(fServedMutex);
  std::vector<std::string> urls;
  for (const auto& served : fServed)
    urls.push_back("http://" + fUrlHost + ":" + std::to_string(fPort) + served->basePath);
  return urls;
}

std::vector<std::string> TEsclServer::SourceNames() const {
  const std::shared_lock lock(fServedMutex);
  std::vector<std::string> names;
  for (const auto& served : fServed) names.push_back(served->source.name);
  return names;
}

// Returns an empty string when a source of that name is already shared; otherwise returns the new
// source's URL.
std::string TEsclServer::AddSource(const std::string& name, const TSourceCapabilities& capabilities) {
  std::vector<std::string> names = SourceNames();
  if (std::find(names.begin(), names.end(), name) != names.end()) return "";
  names.push_back(name);
  // The path names of the sources shared already do not change when one is appended.
  const std::string pathName = PathNames(names).back();
  auto served = std::make_unique<Served>();
  served->source = {name, pathName, SourceUuid(name), capabilities};
  // An added source always gets the "/eSCL/<pathName>" form, never the bare "/eSCL".
  served->basePath = "/eSCL/" + pathName;
  const std::string url = "http://" + fUrlHost + ":" + std::to_string(fPort) + served->basePath;
  Advertise(*served);
  const std::unique_lock lock(fServedMutex);
  fServed.push_back(std::move(served));
  return url;
}

// Tasks run on the engine thread between jobs, in the order they were posted. The notify wakes
// RunEngine early from its wait.
void TEsclServer::PostToEngine(std::function<void()> task) {
  {
    const std::lock_guard lock(fQueueMutex);
    fTasks.push_back(std::move(task));
  }
  fQueueChanged.notify_one();
}

// Each turn waits up to 200 ms for work and takes at most one queued job plus every pending task.
// The work then runs outside the lock, so handlers can keep queuing meanwhile.
void TEsclServer::RunEngine(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    Queued next{nullptr, nullptr};
    std::deque<std::function<void()>> tasks;
    {
      std::unique_lock lock(fQueueMutex);
      fQueueChanged.wait_for(lock, std::chrono::milliseconds(200), [&] { return !fQueue.empty() || !fTasks.empty(); });
      if (!fQueue.empty()) {
        next = fQueue.front();
        fQueue.pop_front();
      }
      tasks.swap(fTasks);
    }
    // Tasks run before the job. Idle jobs of every source expire on each turn, so at least every
    // 200 ms while the thread is not scanning.
    for (const auto& task : tasks) task();
    for (const auto& served : fServed) served->jobs.ExpireIdle(fJobTimeout);
    // Feeder state is reread only on a turn with no job.
    if (next.job == nullptr) {
      RefreshFeeders();
      continue;
    }
    // A job cancelled while it waited in the queue is finished at once with an empty text instead
    // of being scanned.
    if (next.job->CancelRequested()) next.job->FinishScan("");
    else RunScanJob(next.served->source.name, *next.job, fJobTimeout);
    // After a job the feeder's paper state is stale, so the next idle turn reads it again.
    next.served->feederAsked = true;
  }
}

// Reads a feeder only when it has been asked about since the last read, no job of its source is
// busy, and 2 seconds have passed since that read. A time point still at the epoch means it was
// never read.
void TEsclServer::RefreshFeeders() {
  constexpr auto kReadAgainAfter = std::chrono::seconds(2);
  const auto now = std::chrono::steady_clock::now();
  for (const auto& served : fServed) {
    if (!served->source.capabilities.feeder || !served->feederAsked || served->jobs.Busy()) continue;
    if (now - served->feederRead < kReadAgainAfter && served->feederRead.time_since_epoch().count() != 0) continue;
    const std::optional<bool> loaded = ReadFeederLoaded(served->source.name);
    // 1 for loaded, 0 for empty, -1 when the device could not tell.
    served->feederLoaded = loaded ? (*loaded ? 1 : 0) : -1;
    served->feederAsked = false;
    served->feederRead = now;
  }
}

THttpResponse TEsclServer::Status(Served& served) {
  // Only marks the feeder as asked, so the engine rereads it on its next idle turn. This reply
  // uses the last value read.
  served.feederAsked = true;
  const std::vector<TJobInfo> jobs = served.jobs.Infos();
  const bool busy = served.jobs.Busy();
  TAdfState adf = TAdfState::Absent;
  if (served.source.capabilities.feeder) {
    // While the front job is busy on the feeder, the feeder reports processing; otherwise the last
    // read state is used, and an unknown state (-1) leaves it Absent.
    if (busy && !jobs.empty() && jobs.front().feeder) adf = TAdfState::Processing;
    else if (served.feederLoaded == 1) adf = TAdfState::Loaded;
    else if (served.feederLoaded == 0) adf = TAdfState::Empty;
  }
  return {200, "text/xml", ScannerStatusXml(busy, adf, jobs, served.basePath), {}, {}, {}};
}

// A base matches only at a segment boundary: "/eSCL/ab" does not match the base "/eSCL/a". Each
// Served has its own unique_ptr, so the pointer survives appends made after the lock is released.
TEsclServer::Served* TEsclServer::Find(const std::string& path) const {
  const std::shared_lock lock(fServedMutex);
  // The longest base path first: "/eSCL" must not take "/eSCL/<name>/...".
  Served* best = nullptr;
  for (const auto& served : fServed) {
    const std::string& base = served->basePath;
    if (path.compare(0, base.size(), base) == 0 && (path.size() == base.size() || path[base.size()] == '/') &&
        (best == nullptr || base.size() > best->basePath.size()))
      best = served.get();
  }
  return best;
}

namespace {

// Whether a browser sent the request from a page of another site. A browser names the page's
// origin on every POST and DELETE; eSCL clients send none. Without this any web page a visitor
// of the server's network opens could start and stop scans here.
bool FromAnotherSite(const THttpRequest& request) {
  if (request.origin.empty()) return false;
  const std::string scheme = "http://";
  if (request.origin.rfind(scheme, 0) != 0) return true;  // "null" and other schemes too
  const std::string originHost = request.origin.substr(scheme.size());
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  return request.host.empty() || lower(originHost) != lower(request.host);
}

}  // namespace

THttpResponse TEsclServer::Handle(const THttpRequest& request) {
  // Only GET and HEAD skip the check, so any other method sent from a foreign page gets 403 before
  // routing.
  if (request.method != "GET" && request.method != "HEAD" && FromAnotherSite(request))
    return Plain(403, "a page of another site (" + request.origin + ") may not start or stop scans here");
  if (request.path == "/") {
    if (request.method != "GET") return Plain(405, "use GET");
    return WebPage();
  }
  if (request.path == "/scan") {
    if (request.method != "POST") return Plain(405, "use POST");
    return WebScan(request);
  }
  Served* const best = Find(request.path);
  if (best == nullptr) return Plain(404, "no such resource");
  // rest is empty or starts with '/': for "/eSCL/a/ScanJobs/7" under "/eSCL/a", rest is
  // "/ScanJobs/7".
  const std::string rest = request.path.substr(best->basePath.size());
  return HandleDevice(*best, rest, request);
}

THttpResponse TEsclServer::HandleDevice(Served& served, const std::string& rest, const THttpRequest& request) {
  const std::string& method = request.method;
  // A 405 that names the single allowed method in an Allow header.
  const auto only = [&](const char* allowed) {
    THttpResponse response = Plain(405, std::string("use ") + allowed);
    response.headers.emplace_back("Allow", allowed);
    return response;
  };
  if (rest == "/ScannerCapabilities") {
    if (method != "GET") return only("GET");
    return {200, "text/xml", ScannerCapabilitiesXml(served.source, fFormats, served.basePath), {}, {}, {}};
  }
  if (rest == "/ScannerStatus") {
    if (method != "GET") return only("GET");
    return Status(served);
  }
  if (rest == "/ScanJobs") {
    if (method != "POST") return only("POST");
    return PostScanJob(served, request);
  }
  const std::string jobsPrefix = "/ScanJobs/";
  if (rest.compare(0, jobsPrefix.size(), jobsPrefix) != 0) return Plain(404, "no such resource");
  const std::string jobPart = rest.substr(jobsPrefix.size());
  const auto slash = jobPart.find('/');
  const std::string id = jobPart.substr(0, slash);
  // For "7/NextDocument", id is "7" and what is "/NextDocument". Without a slash what is empty,
  // and the request addresses the job itself.
  const std::string what = slash == std::string::npos ? "" : jobPart.substr(slash);
  const std::shared_ptr<TShareJob> job = served.jobs.Find(id);
  if (job == nullptr) return Plain(404, "no such job");
  if (what.empty()) {
    if (method != "DELETE") return only("DELETE");
    // Deleting a job that is already over gives 404, not a second cancel.
    if (job->Over()) return Plain(404, "the job is over");
    job->Cancel();
    return Plain(200, "cancelled");
  }
  if (what == "/NextDocument") {
    if (method != "GET") return only("GET");
    return NextDocument(served, job);
  }
  if (what == "/ScanImageInfo") {
    if (method != "GET") return only("GET");
    const std::optional<TPageGeometry> page = job->ImageInfo();
    // A job has no geometry until it has a page.
    if (!page) return Plain(404, "no page has been scanned yet");
    return {200, "text/xml", ScanImageInfoXml(served.basePath + "/ScanJobs/" + id, id, *page), {}, {}, {}};
  }
  return Plain(404, "no such resource");
}

THttpResponse TEsclServer::PostScanJob(Served& served, const THttpRequest& request) {
  // A body cut off at THttpDaemon::kMaxBody is refused before it is parsed.
  if (request.bodyTooLarge)
    return Plain(413, "the scan settings exceed " + std::to_string(THttpDaemon::kMaxBody) + " bytes");
  const TScanSettingsResult settings = ParseScanSettings(request.body, served.source.capabilities, fFormats);
  // A failed parse carries its own HTTP status and reason.
  if (!settings.request) return Plain(settings.status, settings.reason);
  const std::shared_ptr<TShareJob> job = Enqueue(served, *settings.request);
  // A null job means the source takes no job now, and the client is told to retry after 5 seconds.
  if (job == nullptr) return Busy("the scanner is busy with another job", 5);
  THttpResponse response = Plain(201, "created");
  // Location gives the job's path, which later NextDocument, ScanImageInfo and DELETE requests
  // use.
  response.headers.emplace_back("Location", served.basePath + "/ScanJobs/" + job->Id());
  return response;
}

std::shared_ptr<TShareJob> TEsclServer::Enqueue(Served& served, const TScanRequest& request) {
  // The job is in the source's list before it is queued, so status and lookups see it while it
  // waits for the engine.
  const std::shared_ptr<TShareJob> job = served.jobs.Start(request);
  if (job == nullptr) return nullptr;
  {
    const std::lock_guard lock(fQueueMutex);
    // The queue keeps a raw pointer to served. Each Served stays in place in its unique_ptr for
    // the life of the server.
    fQueue.push_back({&served, job});
  }
  fQueueChanged.notify_one();
  return job;
}

THttpResponse TEsclServer::WebPage() {
  std::vector<const TSharedSource*> sources;
  {
    const std::shared_lock lock(fServedMutex);
    // The source pointers outlive the lock for the same reason: each Served stays in its own
    // unique_ptr.
    for (const auto& served : fServed) sources.push_back(&served->source);
  }
  return {200, "text/html; charset=utf-8", SourcesPageHtml(sources, fFormats), {}, {}, {}};
}

// Turns the browser form into scan settings XML, so it passes the same ParseScanSettings checks as
// a posted job. It then queues the job and holds this request until the first page arrives.
THttpResponse TEsclServer::WebScan(const THttpRequest& request) {
  if (request.bodyTooLarge) return Plain(413, "the form exceeds " + std::to_string(THttpDaemon::kMaxBody) + " bytes");
  const auto fields = ParseFormBody(request.body);
  if (!fields) return Plain(400, "the form is not well formed");
  const auto device = fields->find("device");
  Served* served = nullptr;
  {
    const std::shared_lock lock(fServedMutex);
    for (const auto& candidate : fServed)
      if (device != fields->end() && candidate->source.pathName == device->second) served = candidate.get();
  }
  if (served == nullptr) return Plain(404, "no such scanner");
  const TScanSettingsResult settings =
      ParseScanSettings(FormScanSettingsXml(*fields), served->source.capabilities, fFormats);
  if (!settings.request) return Plain(settings.status, settings.reason);
  const std::shared_ptr<TShareJob> job = Enqueue(*served, *settings.request);
  if (job == nullptr) return Busy("the scanner is busy with another job", 5);
  std::shared_ptr<TPageStream> page;
  std::string error;
  TShareJob::TNext next = TShareJob::TNext::NotYet;
  // Waits in one-second steps, up to kPageStallSeconds in total.
  for (int waited = 0; waited < kPageStallSeconds && next == TShareJob::TNext::NotYet; ++waited)
    next = job->TakeNextPage(std::chrono::seconds(1), page, error);
  switch (next) {
    case TShareJob::TNext::Page: {
      THttpResponse response = PageResponse(job, page);
      if (settings.request->feeder) {
        // One document per scan: the feeder stops after the first page.
        response.bodyReader = [reader = std::move(response.bodyReader), job](char* buffer, std::size_t max) {
          const long count = reader(buffer, max);
          if (count == 0) job->Cancel();
          return count;
        };
      }
      response.headers.emplace_back(
          "Content-Disposition",
          "attachment; filename=\"" + DownloadFileName(served->source.pathName, settings.request->mimeType) + "\"");
      return response;
    }
    case TShareJob::TNext::Failed:
      return Plain(500, "the scan failed: " + error);
    case TShareJob::TNext::NotYet:
      // A job still without a page after the wait is cancelled, so the device is freed before the
      // 504 goes out.
      job->Cancel();
      return Plain(504, "the scanner did not deliver a page");
    // Any other outcome, a cancelled job among them, is answered with 500.
    default:
      return Plain(500, "no page was scanned");
  }
}

// Waits up to 30 seconds for the next page. NotYet becomes a 503 with a one-second retry, so
// clients poll, and a job with no further pages gives 404.
THttpResponse TEsclServer::NextDocument(Served&, const std::shared_ptr<TShareJob>& job) {
  std::shared_ptr<TPageStream> page;
  std::string out;
  switch (job->TakeNextPage(std::chrono::seconds(30), page, out)) {
    case TShareJob::TNext::Page: {
      THttpResponse response = PageResponse(job, page);
      return response;
    }
    case TShareJob::TNext::NotYet:
      return Busy("the page is still being scanned", 1);
    case TShareJob::TNext::Failed:
      return Plain(500, "the scan failed: " + out);
    case TShareJob::TNext::Canceled:
      return Plain(404, "the job was cancelled");
    default:
      return Plain(404, "no more pages");
  }
}
