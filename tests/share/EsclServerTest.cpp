// The built scan server end to end over loopback HTTP against the virtual devices: the
// sources it names and their capabilities, pages equal to the scan command's, feeder
// batches, one job per device, cancel, clients that vanish, and malformed requests.
#include "PngDecode.h"
#include "ShareServerProcess.h"

#include "support/BuildTree.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

namespace {

using sharetest::Http;
using sharetest::ShareServerProcess;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Wraps the given elements in a ScanSettings document that declares the "scan" and "pwg" prefixes
// the tests use. The server therefore sees the same namespaced names a real eSCL client sends.
std::string Settings(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
         "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.0</pwg:Version>" +
         inner + "</scan:ScanSettings>";
}

// One scan region in three-hundredths of an inch. For example, Region(300, 600, 1200, 900) starts
// 1 in from the left and 2 in down, and is 4 in wide and 3 in tall.
std::string Region(int x, int y, int width, int height) {
  return "<pwg:ScanRegions><pwg:ScanRegion><pwg:Height>" + std::to_string(height) +
         "</pwg:Height><pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits><pwg:Width>" +
         std::to_string(width) + "</pwg:Width><pwg:XOffset>" + std::to_string(x) + "</pwg:XOffset><pwg:YOffset>" +
         std::to_string(y) + "</pwg:YOffset></pwg:ScanRegion></pwg:ScanRegions>";
}

// A platen job with equal X and Y resolution and PNG output. `more` is appended after the format
// element, which is how regions are added.
std::string PngJob(const char* mode, int dpi, const std::string& more = {}) {
  return Settings("<pwg:InputSource>Platen</pwg:InputSource><scan:XResolution>" + std::to_string(dpi) +
                  "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) + "</scan:YResolution><scan:ColorMode>" +
                  mode + "</scan:ColorMode><scan:DocumentFormatExt>image/png</scan:DocumentFormatExt>" + more);
}

// Each test runs against a fresh temporary folder that holds a link to the virtual TWAIN source
// and a devices.conf. The server process is started from that folder on demand and stopped before
// the folder is deleted.
class EsclServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the array must be writable, and the folder name is
    // read back from it.
    char pattern[] = "/tmp/escl-share-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
    // The virtual source is linked into the folder. DirectScan points the scan command at this
    // same folder through SCANBENCH_TWAIN_SOURCES.
    std::filesystem::create_symlink(std::filesystem::path(test_support::VirtualScannerDir()) / "VirtualScanner.ds",
                                    fFolder / "VirtualScanner.ds");
    // The default devices are a flatbed and a feeder loaded with three pages. A test that needs
    // other devices calls UseDevices again before Start.
    UseDevices("[Virtual Flatbed]\n[Virtual Feeder]\nfeeder = yes\npages = 3\n");
  }
  void TearDown() override {
    // The server is reset before the folder is removed. Errors from the removal are ignored, so
    // teardown cannot fail a test.
    fServer.reset();
    std::error_code ignored;
    std::filesystem::remove_all(fFolder, ignored);
  }

  // Replaces devices.conf. The temporary stream is flushed and closed at the end of the statement,
  // so the file is complete before the next line runs.
  void UseDevices(const std::string& config) { std::ofstream(fFolder / "devices.conf") << config; }
  // Replaces any running server. An empty URL list is recorded as a failure that shows the
  // server's error output, but the test goes on, and Url then falls back to an address where
  // nothing answers.
  ShareServerProcess& Start(const std::vector<std::string>& arguments = {}) {
    fServer = std::make_unique<ShareServerProcess>(fFolder, arguments);
    EXPECT_FALSE(fServer->BaseUrls().empty()) << fServer->Error();
    return *fServer;
  }
  std::string Url(std::size_t device) const {
    // A device index beyond the list gives port 1 on loopback, where nothing listens. Requests
    // then fail instead of reading past the list.
    return device < fServer->BaseUrls().size() ? fServer->BaseUrls()[device] : "http://127.0.0.1:1/none";
  }
  // POSTs a job and returns its absolute URL ("" when refused).
  std::string PostJob(std::size_t device, const std::string& settings) {
    // The Location header is taken as a path and prefixed with the server's origin to make the job
    // URL.
    const auto answer = Http("POST", Url(device) + "/ScanJobs", settings);
    EXPECT_EQ(answer.status, 201) << answer.body;
    const auto location = answer.headers.find("location");
    return location == answer.headers.end() ? "" : fServer->Origin() + location->second;
  }

  // The scan command's page for the same settings, as a file in the folder.
  std::string DirectScan(const std::vector<std::string>& arguments) {
    // Every call writes the same direct.png, so callers decode one result before asking for the
    // next.
    const std::string output = (fFolder / "direct.png").string();
    std::vector<std::string> args{test_support::ScanProgram()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    args.insert(args.end(), {"-o", output});
    std::vector<char*> argv;
    // execv needs mutable char pointers. These point into `args`, which lives until after the
    // child has exec'd, and the list ends with a null pointer.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The environment strings are built before fork, so the child only calls putenv. putenv keeps
    // the pointer rather than a copy, and these strings stay alive until execv replaces the child.
    const std::string sources = "SCANBENCH_TWAIN_SOURCES=" + fFolder.string();
    const std::string devices = "SCANBENCH_VIRTUAL_DEVICES=" + (fFolder / "devices.conf").string();
    const pid_t pid = fork();
    if (pid == 0) {
      putenv(const_cast<char*>(sources.c_str()));
      putenv(const_cast<char*>(devices.c_str()));
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and test state the child
      // inherited from the parent. 127 is the shell's status for a command that cannot run.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A crash or a nonzero exit fails the test. The output path is still returned, and decoding it
    // then reports not ok.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return output;
  }

  // The PNG decoder reads from a file, so the served bytes are written to served.png first. Each
  // call overwrites that file.
  scantest::DecodedPng Decode(const std::string& bytes) {
    const auto file = fFolder / "served.png";
    std::ofstream(file, std::ios::binary) << bytes;
    return scantest::DecodePng(file.string());
  }

  std::filesystem::path fFolder;
  std::unique_ptr<ShareServerProcess> fServer;
};

TEST_F(EsclServerTest, CapabilitiesNameEachSourceUnderItsOwnPathWithAStableUuid) {
  Start();
  // Both default devices are shared at once, each under a path made from its name: lower case,
  // with spaces turned into hyphens.
  ASSERT_EQ(fServer->BaseUrls().size(), 2u);
  EXPECT_TRUE(fServer->BaseUrls()[0].ends_with("/eSCL/virtual-flatbed")) << fServer->BaseUrls()[0];
  EXPECT_TRUE(fServer->BaseUrls()[1].ends_with("/eSCL/virtual-feeder")) << fServer->BaseUrls()[1];
  std::vector<std::string> uuids;
  for (std::size_t device = 0; device < 2; ++device) {
    const auto answer = Http("GET", Url(device) + "/ScannerCapabilities");
    ASSERT_EQ(answer.status, 200);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(answer.body.c_str()));
    const auto root = document.child("scan:ScannerCapabilities");
    ASSERT_TRUE(root);
    EXPECT_EQ(std::string(root.child_value("pwg:MakeAndModel")), device == 0 ? "Virtual Flatbed" : "Virtual Feeder");
    const auto platen = root.child("scan:Platen").child("scan:PlatenInputCaps");
    ASSERT_TRUE(platen);
    // 2550 three-hundredths of an inch is 8.5 in.
    EXPECT_EQ(std::string(platen.child_value("scan:MaxWidth")), "2550");  // 8.5 in
    const auto profile = platen.child("scan:SettingProfiles").child("scan:SettingProfile");
    std::vector<std::string> modes;
    for (const auto mode : profile.child("scan:ColorModes").children("scan:ColorMode")) modes.push_back(mode.text().get());
    EXPECT_EQ(modes, (std::vector<std::string>{"BlackAndWhite1", "Grayscale8", "Grayscale16", "RGB24", "RGB48"}));
    EXPECT_TRUE(profile.find_child_by_attribute("scan:DocumentFormats", "", "") ||
                Contains(answer.body, "<scan:DocumentFormatExt>image/png</scan:DocumentFormatExt>"));
    // Only the device configured with a feeder advertises ADF simplex capabilities.
    EXPECT_EQ(static_cast<bool>(root.child("scan:Adf").child("scan:AdfSimplexInputCaps")), device == 1);
    uuids.push_back(root.child_value("scan:UUID"));
  }
  // 36 characters is the hyphenated text form of a UUID.
  EXPECT_EQ(uuids[0].size(), 36u);
  EXPECT_NE(uuids[0], uuids[1]);

  // Restarted, sharing one source: the conventional base path, and the same identity.
  fServer.reset();
  // With only the feeder shared, its base path is the plain /eSCL. Its UUID must equal the one it
  // had beside the flatbed, so a device's identity survives both the restart and the change in
  // which devices are shared.
  Start({"--device", "Virtual Feeder"});
  ASSERT_EQ(fServer->BaseUrls().size(), 1u);
  EXPECT_TRUE(fServer->BaseUrls()[0].ends_with("/eSCL")) << fServer->BaseUrls()[0];
  const auto again = Http("GET", Url(0) + "/ScannerCapabilities");
  EXPECT_TRUE(Contains(again.body, "<scan:UUID>" + uuids[1] + "</scan:UUID>")) << again.body;
}

TEST_F(EsclServerTest, StartDoesNotWaitForSanesSearchAndAddsItsDevicesWhenFound) {
  // Adds the SANE TWAIN source beside the virtual one. It reads a private SANE configuration that
  // lists the stall backend and SANE's test backend.
  std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds", fFolder / "Sane.ds");
  const auto sane = fFolder / "sane";
  std::filesystem::create_directory(sane);
  // The stall backend's search is slow and its devices scan nothing; SANE's test backend scans.
  std::ofstream(sane / "dll.conf") << "stall\ntest\n";
  UseDevices("[Virtual Flatbed]\n");
  // These variables are set before Start while the guard objects are alive, so the server process
  // starts with them.
  const test_support::ScopedEnv config{"SANE_CONFIG_DIR", sane.c_str()};
  // SANE's dll backend looks for backends along LD_LIBRARY_PATH before its own folder.
  const test_support::ScopedEnv backends{"LD_LIBRARY_PATH", test_support::FixturePath("sane-stall-backend").c_str()};
  // The stall backend holds its search for 1500 ms, so Start must return, and a job must scan,
  // while the search is still running.
  const test_support::ScopedEnv slowSearch{"SCANBENCH_TEST_STALL_SEARCH_MS", "1500"};

  Start();
  // Served before the search ends: only the virtual device, which scans meanwhile.
  ASSERT_EQ(fServer->BaseUrls().size(), 1u);
  EXPECT_TRUE(fServer->BaseUrls()[0].ends_with("/eSCL/virtual-flatbed")) << fServer->BaseUrls()[0];
  const std::string job = PostJob(0, PngJob("Grayscale8", 50));
  EXPECT_EQ(Http("GET", job + "/NextDocument").status, 200);

  // SANE's scanners join once found, the first one's path unchanged; devices that cannot scan
  // are not offered.
  const auto urls = fServer->WaitForUrls(3, std::chrono::seconds(30));
  ASSERT_EQ(urls.size(), 3u) << fServer->Error();
  EXPECT_TRUE(urls[1].ends_with("/eSCL/noname-frontend-tester")) << urls[1];
  EXPECT_TRUE(urls[2].ends_with("/eSCL/noname-frontend-tester-2")) << urls[2];
  const auto caps = Http("GET", urls[1] + "/ScannerCapabilities");
  EXPECT_EQ(caps.status, 200);
  EXPECT_TRUE(Contains(caps.body, "<pwg:MakeAndModel>Noname frontend-tester</pwg:MakeAndModel>")) << caps.body;
  // The whole area is the whole bed (200 mm square), not the device's smaller default frame.
  const auto saneJob = Http("POST", urls[1] + "/ScanJobs", PngJob("Grayscale8", 75));
  ASSERT_EQ(saneJob.status, 201) << saneJob.body;
  const auto whole = Http("GET", fServer->Origin() + saneJob.headers.at("location") + "/NextDocument");
  ASSERT_EQ(whole.status, 200) << whole.body;
  const auto decoded = Decode(whole.body);
  EXPECT_EQ(decoded.width, 590u);
  EXPECT_EQ(decoded.height, 590u);
  EXPECT_EQ(Http("GET", Url(0) + "/ScannerCapabilities").status, 200);
  // No fourth URL appears within half a second: the stall backend's device is left out, and the
  // reason is written to the server's error output.
  EXPECT_EQ(fServer->WaitForUrls(4, std::chrono::milliseconds(500)).size(), 3u);
  EXPECT_TRUE(Contains(fServer->Error(), "Stall Sensors: reports no resolution")) << fServer->Error();
}

TEST_F(EsclServerTest, UnknownDeviceNameStopsTheStart) {
  // An unknown --device name stops the server before it serves anything. It exits with status 1
  // and lists the known names, quoted, in its error output.
  ShareServerProcess server(fFolder, {"--device", "Drum scanner"});
  EXPECT_TRUE(server.BaseUrls().empty());
  EXPECT_EQ(server.Stop(), 1);
  EXPECT_TRUE(Contains(server.Error(), "\"Virtual Flatbed\", \"Virtual Feeder\"")) << server.Error();
}

TEST_F(EsclServerTest, PageEqualsTheScanCommandsPageForTheSameSettings) {
  Start();
  struct Case {
    const char* escl;
    const char* mode;
    std::string region;
    std::vector<std::string> frame;  // the same region in millimetres for the scan command
  };
  // The region case matches its millimetre frame. Region(300, 600, 1200, 900) is 1, 2, 4 and 3
  // inches, which are 25.4, 50.8, 101.6 and 76.2 mm for the command's -l, -t, -x and -y.
  const Case cases[] = {{"Grayscale8", "Gray", "", {}},
                        {"RGB24", "Color", Region(300, 600, 1200, 900), {"-l", "25.4", "-t", "50.8", "-x", "101.6", "-y", "76.2"}},
                        {"BlackAndWhite1", "Lineart", "", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escl);
    const std::string job = PostJob(0, PngJob(c.escl, 50, c.region));
    ASSERT_FALSE(job.empty());
    const auto page = Http("GET", job + "/NextDocument");
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.headers.at("content-type"), "image/png");
    // A platen job has exactly one page. Asking again gives 404.
    EXPECT_EQ(Http("GET", job + "/NextDocument").status, 404);

    // Each eSCL mode is paired with the command's mode name: Grayscale8 with Gray, RGB24 with
    // Color, BlackAndWhite1 with Lineart.
    std::vector<std::string> arguments{"-d", "Virtual Flatbed", "--resolution", "50", "--mode", c.mode};
    arguments.insert(arguments.end(), c.frame.begin(), c.frame.end());
    const auto direct = scantest::DecodePng(DirectScan(arguments));
    const auto served = Decode(page.body);
    ASSERT_TRUE(direct.ok && served.ok);
    EXPECT_EQ(served.width, direct.width);
    EXPECT_EQ(served.height, direct.height);
    EXPECT_EQ(served.colorType, direct.colorType);
    EXPECT_EQ(served.bitDepth, direct.bitDepth);
    EXPECT_EQ(served.pixelsPerMetreX, direct.pixelsPerMetreX);
    // Besides the size, colour type, depth and resolution, the rows are compared byte for byte.
    // The server may not resample or alter pixels.
    EXPECT_TRUE(served.rows == direct.rows);
  }
}

TEST_F(EsclServerTest, FeederJobGivesEachPageThenNoMore) {
  Start();
  const std::string job =
      PostJob(1, Settings("<pwg:InputSource>Feeder</pwg:InputSource><scan:XResolution>50</scan:XResolution>"
                          "<scan:YResolution>50</scan:YResolution><scan:ColorMode>Grayscale8</scan:ColorMode>"
                          "<scan:DocumentFormatExt>image/jpeg</scan:DocumentFormatExt>"));
  // devices.conf loads the feeder with three pages. Each NextDocument gives one JPEG, and the
  // fourth request gets 404.
  for (int page = 0; page < 3; ++page) {
    const auto answer = Http("GET", job + "/NextDocument");
    ASSERT_EQ(answer.status, 200) << page;
    EXPECT_EQ(answer.body.substr(0, 2), "\xFF\xD8");  // a JPEG
  }
  EXPECT_EQ(Http("GET", job + "/NextDocument").status, 404);
  // After the last page the device is idle again and counts three images completed.
  const auto status = Http("GET", Url(1) + "/ScannerStatus");
  EXPECT_TRUE(Contains(status.body, "<pwg:State>Idle</pwg:State>")) << status.body;
  EXPECT_TRUE(Contains(status.body, "<pwg:ImagesCompleted>3</pwg:ImagesCompleted>")) << status.body;
}

TEST_F(EsclServerTest, StatusTellsTheFeedersPaperAndAJobTellsItsPagesSize) {
  // Three devices: a feeder with paper, a feeder without paper, and a flatbed.
  UseDevices("[Virtual Feeder]\nfeeder = yes\npages = 3\n[Empty Feeder]\nfeeder = yes\npages = 0\n[Virtual Flatbed]\n");
  Start();
  ASSERT_EQ(fServer->BaseUrls().size(), 3u);
  const auto adfState = [&](std::size_t device) {
    pugi::xml_document document;
    document.load_string(Http("GET", Url(device) + "/ScannerStatus").body.c_str());
    return std::string(document.child("scan:ScannerStatus").child_value("scan:AdfState"));
  };
  // The paper is read on the engine thread once a client asks: the first answers may not know yet.
  std::string loaded, empty;
  // Polls up to 50 times at 100 ms intervals, about 5 s, until both feeders report a state.
  for (int attempt = 0; attempt < 50 && (loaded.empty() || empty.empty()); ++attempt) {
    loaded = adfState(0);
    empty = adfState(1);
    if (loaded.empty() || empty.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(loaded, "ScannerAdfLoaded");
  EXPECT_EQ(empty, "ScannerAdfEmpty");
  EXPECT_EQ(adfState(2), "");  // no feeder, no feeder state

  const std::string job =
      PostJob(0, Settings("<pwg:InputSource>Feeder</pwg:InputSource><scan:XResolution>50</scan:XResolution>"
                          "<scan:YResolution>50</scan:YResolution><scan:ColorMode>Grayscale8</scan:ColorMode>"
                          "<scan:DocumentFormatExt>image/png</scan:DocumentFormatExt>"));
  // Posting the job switches the loaded feeder to processing before any page is fetched.
  EXPECT_EQ(adfState(0), "ScannerAdfProcessing");
  const auto page = Http("GET", job + "/NextDocument");
  ASSERT_EQ(page.status, 200);
  const auto decoded = Decode(page.body);
  ASSERT_TRUE(decoded.ok);
  const auto info = Http("GET", job + "/ScanImageInfo");
  ASSERT_EQ(info.status, 200) << info.body;
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(info.body.c_str()));
  const auto root = document.child("scan:ScanImageInfo");
  EXPECT_EQ(root.child("scan:ActualWidth").text().as_int(), static_cast<int>(decoded.width));
  EXPECT_EQ(root.child("scan:ActualHeight").text().as_int(), static_cast<int>(decoded.height));
  // Grayscale8 is one byte per pixel, so bytes per line equal the width.
  EXPECT_EQ(root.child("scan:ActualBytesPerLine").text().as_int(), static_cast<int>(decoded.width));
  // JobUri is compared by path only: the job URL with the origin cut off.
  EXPECT_TRUE(std::string(root.child_value("pwg:JobUri")).ends_with(job.substr(fServer->Origin().size())));
  EXPECT_EQ(Http("POST", job + "/ScanImageInfo").status, 405);
  // Deleting the job after its page was fetched still answers 200.
  EXPECT_EQ(Http("DELETE", job).status, 200);
}

TEST_F(EsclServerTest, OneJobPerDeviceUntilItsPagesAreFetchedOrItIsCancelled) {
  Start();
  const std::string first = PostJob(0, PngJob("Grayscale8", 50));
  // A second job for a busy device is refused with 503 and a Retry-After header, while the device
  // reports Processing.
  const auto second = Http("POST", Url(0) + "/ScanJobs", PngJob("Grayscale8", 50));
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.headers.count("retry-after"), 1u);
  EXPECT_TRUE(Contains(Http("GET", Url(0) + "/ScannerStatus").body, "<pwg:State>Processing</pwg:State>"));
  // The other device is free meanwhile.
  const std::string other = PostJob(1, PngJob("Grayscale8", 50));
  EXPECT_EQ(Http("DELETE", other).status, 200);

  EXPECT_EQ(Http("DELETE", first).status, 200);
  // Cancelling discards the job, so its page is no longer found.
  EXPECT_EQ(Http("GET", first + "/NextDocument").status, 404);
  // Cancelled: the device takes the next job, which scans.
  std::string third;
  // Retries for up to about 5 s, since the device may only be freed shortly after the cancel is
  // answered.
  for (int attempt = 0; attempt < 50 && third.empty(); ++attempt) {
    const auto answer = Http("POST", Url(0) + "/ScanJobs", PngJob("Grayscale8", 50));
    if (answer.status == 201) third = fServer->Origin() + answer.headers.at("location");
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(third.empty());
  EXPECT_EQ(Http("GET", third + "/NextDocument").status, 200);
  // Status still lists the cancelled job with state Canceled beside the newer job.
  EXPECT_TRUE(Contains(Http("GET", Url(0) + "/ScannerStatus").body, "<pwg:JobState>Canceled</pwg:JobState>"));
}

TEST_F(EsclServerTest, PageStreamsWhileEncodedAndAClientGoneMidPageFreesTheDevice) {
  Start();
  // A full page in RGB24 at 300 dpi takes long enough to encode that status can be read while it
  // is in progress.
  const std::string job = PostJob(0, PngJob("RGB24", 300));
  ASSERT_FALSE(job.empty());
  std::string statusAtFirstBytes;
  // The callback runs once the first 8 bytes are in, before the connection is dropped. It captures
  // the status at that moment.
  auto cut = sharetest::GetFirstBytesThenHangUp(job + "/NextDocument", 8, [&](const std::string&) {
    statusAtFirstBytes = Http("GET", Url(0) + "/ScannerStatus").body;
  });
  EXPECT_EQ(cut.status, 200);
  // Chunked transfer: the size is not known when sending starts, so the page is sent as it is
  // encoded.
  EXPECT_EQ(cut.headers["transfer-encoding"], "chunked");
  EXPECT_EQ(cut.body.substr(0, 8), "\x89PNG\r\n\x1A\n");
  // The first bytes came while the page was still being encoded.
  EXPECT_TRUE(Contains(statusAtFirstBytes, "<pwg:ImagesCompleted>0</pwg:ImagesCompleted>")) << statusAtFirstBytes;

  // The hang-up cancelled the job: the device takes the next one, which scans whole.
  std::string next;
  // Allows up to about 10 s, twice the wait after a cancel, for the server to notice the dropped
  // client and free the device.
  for (int attempt = 0; attempt < 100 && next.empty(); ++attempt) {
    const auto answer = Http("POST", Url(0) + "/ScanJobs", PngJob("Grayscale8", 50));
    if (answer.status == 201) next = fServer->Origin() + answer.headers.at("location");
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(next.empty());
  const auto page = Http("GET", next + "/NextDocument");
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(Decode(page.body).ok);
  const std::string status = Http("GET", Url(0) + "/ScannerStatus").body;
  EXPECT_TRUE(Contains(status, "<pwg:JobState>Canceled</pwg:JobState>")) << status;
}

TEST_F(EsclServerTest, PageRowsReachTheClientWhileTheDeviceStillScansThem) {
  // A slow device, 30 ms before each strip: the page's first rows fill the
  // encoder's first block (about 400 rows) long before the last strip comes.
  UseDevices("[Virtual Flatbed]\nbuffer = 65536\nstrip_delay_ms = 30\n");
  Start();
  const std::string job = PostJob(0, PngJob("Grayscale8", 300));
  ASSERT_FALSE(job.empty());
  std::vector<sharetest::Arrival> arrivals;
  const auto page = sharetest::GetNotingArrivals(job + "/NextDocument", arrivals);
  ASSERT_EQ(page.status, 200) << page.body.substr(0, 200);
  const auto decoded = Decode(page.body);
  ASSERT_TRUE(decoded.ok);
  // 11.69 in at 300 dpi is 3507 rows.
  EXPECT_EQ(decoded.height, 3507u);  // 11.69 in
  // The first image data came while most of the page was still to be scanned.
  const std::size_t firstImageData = page.body.find("IDAT") + 4;
  const auto first = std::find_if(arrivals.begin(), arrivals.end(),
                                  [&](const sharetest::Arrival& a) { return a.bytesSoFar > firstImageData; });
  ASSERT_NE(first, arrivals.end());
  // That first image data must arrive before half the total transfer time has passed.
  EXPECT_LT(first->seconds, arrivals.back().seconds / 2)
      << "first image data after " << first->seconds << " s of " << arrivals.back().seconds << " s";
}

TEST_F(EsclServerTest, WebPageListsTheSourcesAndItsFormReturnsTheScannedFile) {
  // The second name contains markup characters to test escaping. Its path becomes "feeder-b":
  // spaces become hyphens, and "<", ">" and "&" are dropped.
  UseDevices("[Virtual Flatbed]\n[Feeder <b>&]\nfeeder = yes\npages = 3\n");
  Start();
  const auto page = Http("GET", fServer->Origin() + "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(page.headers.at("content-type").starts_with("text/html"));
  EXPECT_TRUE(Contains(page.body, "<legend>Virtual Flatbed</legend>")) << page.body;
  EXPECT_TRUE(Contains(page.body, "<legend>Feeder &lt;b&gt;&amp;</legend>")) << page.body;  // names are text, not markup
  EXPECT_FALSE(Contains(page.body, "<b>&"));
  EXPECT_TRUE(Contains(page.body, "name=\"device\" value=\"virtual-flatbed\""));
  EXPECT_TRUE(Contains(page.body, "<option value=\"Feeder\""));  // only the feeder offers it
  // The first and last matches are at the same place, so the Feeder option appears exactly once:
  // only for the feeder device.
  EXPECT_EQ(page.body.find("<option value=\"Feeder\""), page.body.rfind("<option value=\"Feeder\""));

  // A URL-encoded form, where %2F stands for "/".
  const std::string form = "device=virtual-flatbed&resolution=50&mode=RGB24&source=Platen&format=image%2Fpng";
  const auto scan = Http("POST", fServer->Origin() + "/scan", form);
  ASSERT_EQ(scan.status, 200) << scan.body;
  EXPECT_EQ(scan.headers.at("content-type"), "image/png");
  // The download name is the device path plus the format's extension.
  EXPECT_EQ(scan.headers.at("content-disposition"), "attachment; filename=\"virtual-flatbed.png\"");
  const auto decoded = Decode(scan.body);
  ASSERT_TRUE(decoded.ok);
  // 8.5 in at 50 dpi is 425 columns.
  EXPECT_EQ(decoded.width, 425u);  // 8.5 in at 50 dpi
  EXPECT_EQ(decoded.colorType, 2);  // RGB

  // The feeder gives its first page and is freed for the next scan.
  const std::string feeder = "device=feeder-b&resolution=50&mode=Grayscale8&source=Feeder&format=image%2Fjpeg";
  // Scans the feeder twice. Each form scan takes one page and then frees the device; a 503 while
  // the device is still busy is retried.
  for (int scanTwice = 0; scanTwice < 2; ++scanTwice) {
    long status = 0;
    std::string body;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
      const auto answer = Http("POST", fServer->Origin() + "/scan", feeder);
      status = answer.status;
      body = answer.body;
      if (status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      else break;
    }
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(body.substr(0, 2), "\xFF\xD8");
  }

  struct Refused {
    const char* form;
    long status;
  };
  // An unknown device gives 404. A bad percent escape and a repeated field give 400. An unoffered
  // resolution, a source the device lacks, and a non-image format give 409. Every refusal carries
  // a body.
  const Refused refused[] = {
      {"device=drum&resolution=50&mode=RGB24&source=Platen&format=image%2Fpng", 404},
      {"device=virtual-flatbed&resolution=50&mode=RGB24&source=Platen&format=image%2Fpn%G", 400},
      {"device=virtual-flatbed&device=feeder-b&resolution=50&mode=RGB24&source=Platen&format=image%2Fpng", 400},
      {"device=virtual-flatbed&resolution=99999&mode=RGB24&source=Platen&format=image%2Fpng", 409},
      {"device=virtual-flatbed&resolution=50&mode=RGB24&source=Feeder&format=image%2Fpng", 409},
      {"device=virtual-flatbed&resolution=50&mode=RGB24&source=Platen&format=text%2Fhtml", 409},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.form);
    const auto answer = Http("POST", fServer->Origin() + "/scan", r.form);
    EXPECT_EQ(answer.status, r.status) << answer.body;
    EXPECT_FALSE(answer.body.empty());
  }
  // GET on /scan is refused. After all the refusals the first form still scans, so none of them
  // left the device busy.
  EXPECT_EQ(Http("GET", fServer->Origin() + "/scan").status, 405);
  EXPECT_EQ(Http("POST", fServer->Origin() + "/scan", form).status, 200);
}

// A person with a browser: headless Chromium loads the page and presses the virtual flatbed's
// Scan button; what it downloads is the page.
TEST_F(EsclServerTest, BrowserScansTheFlatbedFromTheWebPage) {
  const char* chromium = "/usr/bin/chromium";
  // The test is skipped, not failed, when the browser is absent.
  if (!std::filesystem::exists(chromium)) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  Start();
  const auto downloads = fFolder / "downloads";
  const auto profile = fFolder / "browser-profile";
  std::filesystem::create_directories(downloads);
  std::filesystem::create_directories(profile);
  std::vector<std::string> args{"/usr/bin/python3", test_support::FixturePath("web_page_scan.py"), chromium,
                                fServer->Origin(), "virtual-flatbed", "50", downloads.string(), profile.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto report = fFolder / "browser.txt";
  // The script's output and errors go to browser.txt. The first line is the page title and the
  // second is the path of the downloaded file.
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    alarm(120);  // the script gives up after 60 s; this bounds it whatever happens
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(report);
  std::string title, downloaded;
  std::getline(in, title);
  std::getline(in, downloaded);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << title << "\n" << downloaded;
  EXPECT_EQ(title, "Scanners");
  EXPECT_EQ(std::filesystem::path(downloaded).filename(), "virtual-flatbed.png");
  const auto decoded = scantest::DecodePng(downloaded);
  ASSERT_TRUE(decoded.ok) << downloaded;
  EXPECT_EQ(decoded.width, 425u);  // 8.5 in at the 50 dpi chosen in the form
  // 11.69 in at 50 dpi is 584.5, rounded up to 585 rows.
  EXPECT_EQ(decoded.height, 585u);
  EXPECT_EQ(decoded.colorType, 2);  // the form's colour default
}

TEST_F(EsclServerTest, JobWhoseClientStopsAskingFreesTheDevice) {
  // With a one-second job timeout, a job whose page is never fetched is dropped, which frees the
  // device.
  Start({"--job-timeout", "1"});
  PostJob(0, PngJob("Grayscale8", 50));
  EXPECT_EQ(Http("POST", Url(0) + "/ScanJobs", PngJob("Grayscale8", 50)).status, 503);
  long status = 0;
  // Polls for up to about 6 s until the device accepts a new job.
  for (int attempt = 0; attempt < 60 && status != 201; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = Http("POST", Url(0) + "/ScanJobs", PngJob("Grayscale8", 50)).status;
  }
  EXPECT_EQ(status, 201);
}

TEST_F(EsclServerTest, MalformedRequestsAreRefusedWithAReasonAndChangeNothing) {
  Start();
  struct Case {
    std::string method, path, body;
    long status;
    const char* reason;
  };
  // 70 KiB of spaces inside otherwise valid settings, refused with 413 as too large.
  const std::string oversized = Settings(std::string(70 * 1024, ' '));
  // Each case names a word that must appear in the answer. A resolution of 51 is a valid number
  // the device does not offer (409); 0 and 99999999 are out of range (400). A width of 3 at 50 dpi
  // is 3 / 300 × 50 = 0.5 pixel. A region at offset 2550 starts at the bed's edge. The document
  // declaring an external entity has an empty reason, so only its 400 is checked. The ".." path is
  // answered as an unknown job rather than as the status resource.
  const Case cases[] = {
      {"POST", "/ScanJobs", "<scan:ScanSettings><unclosed>", 400, "malformed XML"},
      {"POST", "/ScanJobs", "", 400, "malformed XML"},
      {"POST", "/ScanJobs", "<Other/>", 400, "not ScanSettings"},
      {"POST", "/ScanJobs", Settings("<pwg:InputSource>Camera</pwg:InputSource>"), 409, "input source"},
      {"POST", "/ScanJobs", Settings("<pwg:InputSource>Feeder</pwg:InputSource>"), 409, "no document feeder"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 0), 400, "XResolution"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 99999999), 400, "XResolution"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 51), 409, "not offered"},
      {"POST", "/ScanJobs", Settings("<scan:XResolution>abc</scan:XResolution>"), 400, "whole number"},
      {"POST", "/ScanJobs", Settings("<scan:XResolution>50</scan:XResolution><scan:YResolution>75</scan:YResolution>"), 409, "different"},
      {"POST", "/ScanJobs", PngJob("Sepia8", 50), 400, "colour mode"},
      {"POST", "/ScanJobs", Settings("<scan:DocumentFormatExt>image/gif</scan:DocumentFormatExt>"), 409, "format"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 50, Region(0, 0, 9000, 300)), 400, "outside the scan area"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 50, Region(2550, 0, 10, 10)), 400, "outside the scan area"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 50, Region(-5, 0, 300, 300)), 400, "XOffset"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 50, Region(0, 0, 0, 300)), 400, "Width"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 50, Region(0, 0, 2147483647, 300)), 400, "Width"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 50, Region(0, 0, 3, 300)), 400, "smaller than one pixel"},
      {"POST", "/ScanJobs", PngJob("Grayscale8", 50, Region(0, 0, 300, 300) + Region(0, 0, 300, 300)), 409, "one scan region"},
      {"POST", "/ScanJobs", oversized, 413, "exceed"},
      {"POST", "/ScanJobs",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + Settings("<scan:ColorMode>&e;</scan:ColorMode>"), 400, ""},
      {"GET", "/ScanJobs", "", 405, "POST"},
      {"POST", "/ScannerStatus", "", 405, "GET"},
      {"GET", "/ScanJobs/0123456789abcdef0123456789abcdef/NextDocument", "", 404, "no such job"},
      {"DELETE", "/ScanJobs/../ScannerStatus", "", 404, "no such job"},
      {"GET", "/Nothing", "", 404, "no such resource"},
  };
  for (const Case& c : cases) {
    const auto answer = Http(c.method, Url(0) + c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 300) << "\n" << answer.body;
    EXPECT_TRUE(Contains(answer.body, c.reason)) << answer.body;
  }
  // A page of another site that a visitor's browser opens may not scan or cancel here; the
  // server's own page may, and eSCL clients send no origin at all.
  for (const std::string& origin : {std::string("http://elsewhere.example"), std::string("null"),
                                    fServer->Origin() + "0"}) {
    for (const auto& [method, path, body] : {std::tuple<const char*, std::string, std::string>{
                                                 "POST", fServer->Origin() + "/scan", "device=Virtual%20Flatbed"},
                                             {"POST", Url(0) + "/ScanJobs", PngJob("Grayscale8", 50)},
                                             {"DELETE", Url(0) + "/ScanJobs/0123456789abcdef0123456789abcdef", ""}}) {
      // Each request is refused with 403 before anything else is checked. Even the DELETE of a job
      // that does not exist gets 403, not 404.
      const auto answer = Http(method, path, body, {"Origin: " + origin});
      EXPECT_EQ(answer.status, 403) << origin << " " << method << " " << path << "\n" << answer.body;
      EXPECT_TRUE(Contains(answer.body, "another site")) << answer.body;
    }
  }
  // Nothing was started: no job, the device idle, and a good request still scans.
  const auto status = Http("GET", Url(0) + "/ScannerStatus");
  EXPECT_TRUE(Contains(status.body, "<pwg:State>Idle</pwg:State>")) << status.body;
  EXPECT_FALSE(Contains(status.body, "JobInfo")) << status.body;
  const auto sameSite = Http("POST", Url(0) + "/ScanJobs", PngJob("Grayscale8", 50), {"Origin: " + fServer->Origin()});
  ASSERT_EQ(sameSite.status, 201) << sameSite.body;
  const std::string job = sameSite.headers.at("location");
  // Location is accepted whether it is absolute or a path.
  EXPECT_EQ(Http("GET", (job.rfind("http", 0) == 0 ? job : fServer->Origin() + job) + "/NextDocument").status, 200);
  EXPECT_EQ(Http("GET", fServer->Origin() + "/elsewhere").status, 404);
}

// A SANE client of eSCL, set up in a private configuration folder to reach our server only.
TEST_F(EsclServerTest, SaneEsclClientScansThePageAndAFeederBatch) {
  const char* backend = "/usr/lib/x86_64-linux-gnu/sane/libsane-airscan.so.1";
  if (!std::filesystem::exists(backend) || !std::filesystem::exists("/usr/bin/scanimage"))
    GTEST_SKIP() << "sane-airscan or scanimage is not installed";
  Start();
  const auto sane = fFolder / "sane";
  std::filesystem::create_directory(sane);
  // A private SANE configuration: only the airscan backend, two devices at this server's URLs, and
  // discovery turned off so that no other eSCL scanner is reached.
  std::ofstream(sane / "dll.conf") << "airscan\n";
  std::ofstream(sane / "airscan.conf") << "[devices]\n\"Flatbed\" = " << Url(0) << "\n\"Feeder\" = " << Url(1)
                                       << "\n[options]\ndiscovery = disable\n";
  const auto scanimage = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> args{"/usr/bin/scanimage"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string config = "SANE_CONFIG_DIR=" + sane.string();
    const pid_t pid = fork();
    if (pid == 0) {
      putenv(const_cast<char*>(config.c_str()));
      alarm(120);  // bounded whatever the client does
      // Working in the folder puts the batch's relative output names there. The child exits with
      // 126 if the change of directory fails.
      if (chdir(fFolder.c_str()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal, as a shell does. The alarm's SIGALRM
    // therefore shows up as 142.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  ASSERT_EQ(scanimage({"-d", "airscan:e0:Flatbed", "--resolution", "75", "--mode", "Gray", "--format", "png", "-o",
                       (fFolder / "client.png").string()}),
            0);
  const auto client = scantest::DecodePng((fFolder / "client.png").string());
  const auto direct =
      scantest::DecodePng(DirectScan({"-d", "Virtual Flatbed", "--resolution", "75", "--mode", "Gray"}));
  ASSERT_TRUE(client.ok && direct.ok);
  // The client cuts the page to the area it computed, which rounds down where the source
  // rounds a half pixel up (8.5 in at 75 dpi is 637.5 pixels): at most one column and row less.
  EXPECT_LE(direct.width - client.width, 1u);
  EXPECT_LE(direct.height - client.height, 1u);
  ASSERT_EQ(client.colorType, direct.colorType);
  ASSERT_LE(client.rows.size(), direct.rows.size());
  for (std::size_t y = 0; y < client.rows.size(); ++y) {
    const auto& row = direct.rows[y];
    // Each client row must equal the start of the direct row with the same index.
    ASSERT_TRUE(std::equal(client.rows[y].begin(), client.rows[y].end(), row.begin(), row.begin() + client.width))
        << "row " << y;
  }

  EXPECT_EQ(scanimage({"-d", "airscan:e1:Feeder", "--source", "ADF", "--resolution", "50", "--mode", "Color",
                       "--format", "png", "--batch=feeder%d.png"}),
            0);
  // Batch numbering starts at 1. The feeder holds three pages, so no fourth file may exist.
  for (int page = 1; page <= 3; ++page)
    EXPECT_TRUE(scantest::DecodePng((fFolder / ("feeder" + std::to_string(page) + ".png")).string()).ok) << page;
  EXPECT_FALSE(std::filesystem::exists(fFolder / "feeder4.png"));
}

// The full circle: our scan command scans our server through SANE's eSCL client and our SANE
// source, which sees only that client's device; the page equals the command's direct scan.
TEST_F(EsclServerTest, ScanCommandScansTheServerThroughSanesEsclClient) {
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/sane/libsane-airscan.so.1"))
    GTEST_SKIP() << "sane-airscan is not installed";
  // Only the flatbed is shared, at the plain /eSCL path.
  Start({"--device", "Virtual Flatbed"});
  const auto sane = fFolder / "sane";
  const auto client = fFolder / "client";
  std::filesystem::create_directories(sane);
  std::filesystem::create_directories(client);
  // The command's source folder holds only the SANE source, and SANE knows only the airscan
  // client. The flatbed is therefore reachable only through the server.
  std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds", client / "Sane.ds");
  std::ofstream(sane / "dll.conf") << "airscan\n";
  std::ofstream(sane / "airscan.conf") << "[devices]\n\"Shared\" = " << Url(0) << "\n[options]\ndiscovery = disable\n";
  // The command through the client, its standard output in `listing`.
  const auto throughClient = [&](const std::vector<std::string>& arguments, const std::filesystem::path& listing) {
    std::vector<std::string> args{test_support::ScanProgram()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string sources = "SCANBENCH_TWAIN_SOURCES=" + client.string();
    const std::string config = "SANE_CONFIG_DIR=" + sane.string();
    const pid_t pid = fork();
    if (pid == 0) {
      putenv(const_cast<char*>(sources.c_str()));
      putenv(const_cast<char*>(config.c_str()));
      // The command's standard output goes to `listing`, so the device list can be read
      // afterwards.
      const int out = open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      alarm(120);  // bounded whatever the client does
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  ASSERT_EQ(throughClient({"-L"}, fFolder / "listing.txt"), 0);
  std::ifstream listed(fFolder / "listing.txt");
  const std::string listing((std::istreambuf_iterator<char>(listed)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(Contains(listing, "device `airscan:e0:Shared' is a eSCL Shared")) << listing;
  EXPECT_FALSE(Contains(listing, "Virtual Flatbed")) << listing;  // the page can only come through the server

  // 100 dpi: the bed is a whole number of pixels, so the client cuts nothing.
  for (const char* mode : {"Color", "Gray"}) {
    SCOPED_TRACE(mode);
    const auto circled = fFolder / "circle.png";
    ASSERT_EQ(throughClient({"-d", "airscan:e0:Shared", "--resolution", "100", "--mode", mode, "-o", circled.string()},
                            fFolder / "scan.txt"),
              0);
    const auto served = scantest::DecodePng(circled.string());
    const auto direct = scantest::DecodePng(DirectScan({"-d", "Virtual Flatbed", "--resolution", "100", "--mode", mode}));
    ASSERT_TRUE(served.ok && direct.ok);
    // 8.5 in at 100 dpi is exactly 850 columns.
    EXPECT_EQ(served.width, 850u);
    EXPECT_EQ(served.height, direct.height);
    EXPECT_EQ(served.width, direct.width);
    EXPECT_EQ(served.colorType, direct.colorType);
    EXPECT_EQ(served.bitDepth, direct.bitDepth);
    EXPECT_TRUE(served.rows == direct.rows);
  }
}

TEST_F(EsclServerTest, ClientsOutsideTheAllowedNetworksAreNotServed) {
  Start({"--allow", "192.0.2.0/24"});
  EXPECT_EQ(Http("GET", Url(0) + "/ScannerStatus").status, 0);
  fServer.reset();
  // --allow can be repeated, and both loopback networks are admitted.
  Start({"--allow", "127.0.0.0/8", "--allow", "::1"});
  EXPECT_EQ(Http("GET", Url(0) + "/ScannerStatus").status, 200);
}

TEST_F(EsclServerTest, EveryIPv4AndEveryIPv6AddressListenOnOnePort) {
  // The usual way to share on a network: "0.0.0.0" and "::" side by side, one port.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  // Binding port 0 lets the kernel choose a free port. Its number is read back and the socket
  // closed, so the server can listen on that port.
  ASSERT_GE(probe, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  socklen_t length = sizeof any;
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length), 0);
  close(probe);
  const std::string port = std::to_string(ntohs(any.sin_port));
  Start({"--listen", "0.0.0.0", "--listen", "::", "--port", port, "--device", "Virtual Flatbed"});
  EXPECT_FALSE(Contains(fServer->Error(), "cannot listen")) << fServer->Error();
  // Both loopback families reach the single shared device at /eSCL.
  for (const std::string host : {"127.0.0.1", "[::1]"})
    EXPECT_EQ(Http("GET", "http://" + host + ":" + port + "/eSCL/ScannerStatus").status, 200) << host;
}

}  // namespace
