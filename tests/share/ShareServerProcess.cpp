/*
 * Runs the built scan server as a child process and gives tests a small libcurl client to talk to
 * it. The constructor forks and execs the server with port 0, sends the child's standard output
 * into a pipe and its standard error into a file in the folder, then reads the printed base URLs
 * line by line through ReadLines, which WaitForUrls reuses later. Origin is cut from the first
 * URL, Error reads the standard error file back, and Stop ends and reaps the child, which the
 * destructor also calls before closing the pipe. The three request helpers share CollectHeader and
 * differ only in how they take the body: all of it, up to a byte count, or with a timestamp per
 * piece.
 */
#include "ShareServerProcess.h"

#include "support/BuildTree.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace sharetest {

namespace {

// Returning the full size tells libcurl every byte was taken; any other value would abort the
// transfer.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl calls this once per header line, including the status line and the blank line that ends
// the headers; those have no colon and are skipped. A repeated name keeps its last value.
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* out) {
  const std::string line(data, size * count);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    // Example: " text/plain\r\n" loses its leading space here and its line ending on the next
    // line, leaving "text/plain".
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * count;
}

}  // namespace

// The status stays 0 when libcurl cannot start or the transfer fails; the body may still hold what
// came before a failure.
HttpResult Http(const std::string& method, const std::string& url, const std::string& body,
                const std::vector<std::string>& headers) {
  HttpResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return result;
  curl_slist* headerList = nullptr;
  for (const std::string& header : headers) headerList = curl_slist_append(headerList, header.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Without NOSIGNAL, libcurl may use signals for its timeouts, which does not mix with requests
  // made from several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // Bypasses any proxy from the environment, so requests go straight to the local server.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // paths reach the server as the test wrote them
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    // The explicit size lets bodies with zero bytes inside go out whole. libcurl does not copy
    // POSTFIELDS, so `body` must live until perform returns, which it does as a parameter.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  // The header list is freed only after cleanup because libcurl reads it during the transfer.
  curl_slist_free_all(headerList);
  return result;
}

HttpResult GetFirstBytesThenHangUp(const std::string& url, std::size_t count,
                                   const std::function<void(const std::string&)>& onFirstBytes) {
  struct Reading {
    std::string body;
    std::size_t count;
    const std::function<void(const std::string&)>* onFirstBytes;
  } reading{{}, count, &onFirstBytes};
  HttpResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return result;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Small chunks keep the hang-up close to `count`: the body handed on can overrun `count` by at
  // most one chunk.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* out) {
    auto& r = *static_cast<Reading*>(out);
    r.body.append(data, size * n);
    // Example: with count 100 and chunks of 64, the first call keeps 64 bytes; the second reaches
    // 128 and calls onFirstBytes with all 128.
    if (r.body.size() < r.count) return size * n;
    (*r.onFirstBytes)(r.body);
    return std::size_t{0};  // ends the transfer and closes the connection
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reading);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  // The perform result is ignored because returning 0 from the write callback always makes it
  // fail; the status is still read, since the headers came before the body.
  curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  result.body = std::move(reading.body);
  return result;
}

// Each write callback call adds one Arrival with the running byte total and the seconds since
// `reading` was built, just before the handle was created.
HttpResult GetNotingArrivals(const std::string& url, std::vector<Arrival>& arrivals) {
  struct Reading {
    std::string body;
    std::vector<Arrival>* arrivals;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  } reading{{}, &arrivals};
  HttpResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return result;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* out) {
    auto& r = *static_cast<Reading*>(out);
    r.body.append(data, size * n);
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - r.start;
    r.arrivals->push_back({r.body.size(), since.count()});
    return size * n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reading);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  result.body = std::move(reading.body);
  return result;
}

ShareServerProcess::ShareServerProcess(const std::filesystem::path& folder, const std::vector<std::string>& arguments)
    : fFolder(folder) {
  // The server binary is looked for in the same directory as the scan program.
  const auto program = std::filesystem::path(test_support::ScanProgram()).parent_path() / "scanbench-share";
  // With port 0 the real port is known only from the URLs the server prints.
  std::vector<std::string> args{program.string(), "--port", "0"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // argv points into the strings of `args`, which stay alive through execv.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The environment strings are built before fork; putenv keeps their pointers, which stay valid
  // until execv replaces the child.
  const std::string sources = "SCANBENCH_TWAIN_SOURCES=" + folder.string();
  const std::string devices = "SCANBENCH_VIRTUAL_DEVICES=" + (folder / "devices.conf").string();
  int out[2];
  // If the pipe fails, fPid and fOut stay -1: BaseUrls is empty and Stop returns -1.
  if (pipe(out) != 0) return;
  fPid = fork();
  if (fPid == 0) {
    const int err = open((folder / ".server-stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out[0]);
    // Exit codes 126 and 127 tell a failed chdir apart from a failed exec in Stop's result.
    if (chdir(folder.c_str()) != 0) _exit(126);
    putenv(const_cast<char*>(sources.c_str()));
    putenv(const_cast<char*>(devices.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Closing the parent's write end lets read return 0 once the child closes its output, which ends
  // ReadLines.
  close(out[1]);
  fOut = out[0];
  // The URLs come one a line before it serves; reading stops at a pause after the first.
  ReadLines(std::chrono::seconds(30), true, 0);
}

// Polls in 100 ms steps until `wait` passes or `count` URLs are known; with stopAtPause, once
// anything has arrived, a 300 ms silence ends reading. Example: the constructor waits up to 30 s
// for the first line, then stops after 300 ms without more.
void ShareServerProcess::ReadLines(std::chrono::milliseconds wait, bool stopAtPause, std::size_t count) {
  if (fOut < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline && (count == 0 || fUrls.size() < count)) {
    pollfd poller{fOut, POLLIN, 0};
    const bool some = !fUrls.empty() || !fPending.empty();
    const int timeout = stopAtPause && some ? 300 : 100;
    if (poll(&poller, 1, timeout) <= 0) {
      if (stopAtPause && some) break;
      continue;
    }
    char buffer[512];
    const ssize_t got = read(fOut, buffer, sizeof buffer);
    if (got <= 0) break;
    fPending.append(buffer, static_cast<std::size_t>(got));
    // Only whole lines become URLs, empty ones are dropped, and an unended tail stays in fPending
    // for the next call.
    for (auto end = fPending.find('\n'); end != std::string::npos; end = fPending.find('\n')) {
      if (end > 0) fUrls.push_back(fPending.substr(0, end));
      fPending.erase(0, end + 1);
    }
  }
}

const std::vector<std::string>& ShareServerProcess::WaitForUrls(std::size_t count, std::chrono::milliseconds wait) {
  ReadLines(wait, false, count);
  return fUrls;
}

// The pipe is closed only after the child is gone, so it has a reader for its whole life.
ShareServerProcess::~ShareServerProcess() {
  Stop();
  if (fOut >= 0) close(fOut);
}

std::string ShareServerProcess::Origin() const {
  if (fUrls.empty()) return "";
  const std::string& url = fUrls.front();
  return url.substr(0, url.find('/', std::string("http://").size()));
}

// Returns an empty string when the file cannot be opened.
std::string ShareServerProcess::Error() const {
  std::ifstream in(fFolder / ".server-stderr");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Once reaped, fPid is -1 and later calls return the stored status. SIGTERM gets 100 checks 50 ms
// apart, about 5 s, before SIGKILL. A death by signal is reported as 128 plus its number, so
// SIGTERM gives 143.
int ShareServerProcess::Stop() {
  if (fPid <= 0) return fExit;
  kill(fPid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      fExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return fExit;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(fPid, SIGKILL);
  waitpid(fPid, &status, 0);
  fPid = -1;
  fExit = 128 + SIGKILL;
  return fExit;
}

}  // namespace sharetest
