/*
 * Tests the TOlvarnIO input/output component against a fake format that is registered before each
 * test. The fake reader takes the width and height from the stream's first two bytes, fills row y
 * with the byte value y and reports progress after each row. The fake writer stores the two sizes
 * back as two bytes. Global atomics steer the reader: fakeDpi sets the resolution it reports,
 * fakeFails makes it abort, and gateOpen holds it before each row until the test opens the gate or
 * asks its worker to suspend. The tests cover synchronous loads and saves, attachment to images,
 * framework bitmaps and views, resolution adjustment, and asynchronous loads on worker threads
 * with suspension and waiting.
 */
#include "io/OlvarnIO.h"

#include "bitmap/Bitmap.h"
#include "bitmap/FrameworkBitmap.h"
#include "framework/OVException.h"
#include "framework/Stream.h"
#include "io/FileFormatRegistry.h"
#include "io/IOThread.h"
#include "platform/MessageQueue.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Fake formats registered at run time (ids outside the built-in list), so the component's
// skeleton is tested without any real codec.
constexpr int kFakeFormat = 9001;
// The resolution the fake reader writes to both axes; 0 checks that the component puts a default
// in its place.
std::atomic<int> fakeDpi{150};
// When true, the fake reader aborts through its progress record before it allocates or reports
// anything.
std::atomic<bool> fakeFails{false};
// While false, the fake reader spins before each row until the test opens the gate or its worker
// gets a suspension request.
std::atomic<bool> gateOpen{true};

// A worker thread's own clean-up, run when its system thread ends (as Qt cleans up the thread
// data of a thread that used it): slow, so that a thread still ending is seen.
std::atomic<int> threadCleanUpsDone{0};
// The fake reader creates one of these as a thread_local only on worker threads, so the destructor
// runs once when each worker's thread ends. The 30 ms sleep leaves room to see a wait that returns
// before the thread is done.
struct SlowThreadCleanUp {
  ~SlowThreadCleanUp() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ++threadCleanUpsDone;
  }
};

// The reader waits at a closed gate before every row; a suspension request for its worker opens
// it, so the worker goes on to its next progress point and stops there. Waiting per row keeps a
// resumed worker from racing ahead of the test's next request on a loaded machine.
bool GateOpenFor(const TOVIOThread* worker) {
  // On the caller's thread Current() is null, so only the global gate can let the reader through.
  return gateOpen.load() || (worker != nullptr && worker->SuspendRequested());
}

// Failure is signalled only by Abort on the progress record, with no return value and no
// exception. The final bool parameter is ignored.
void FakeRead(TStream& stream, TOVBitmap& bitmap, TIOParams& params, TProgressRec& progress, bool) {
  if (TOVIOThread::Current() != nullptr) {
    // The object is constructed on the first read in each worker thread and destroyed when that
    // thread exits; the cast only marks it as used.
    thread_local SlowThreadCleanUp cleanUp;
    static_cast<void>(cleanUp);
  }
  while (!GateOpenFor(TOVIOThread::Current())) std::this_thread::yield();
  std::uint8_t size[2] = {0, 0};
  stream.Read(size, 2);
  // Params stay untouched on failure, because the early return comes before Width, Height and the
  // resolutions are set.
  if (fakeFails.load() || !bitmap.Allocate(size[0], size[1], ov24RGB)) {
    progress.Abort();
    return;
  }
  params.Width = size[0];
  params.Height = size[1];
  // fakeDpi is read implicitly through the atomic's conversion; a 0 here is what
  // ZeroResolutionBecomesTheDefault expects to become 300.
  params.SetDpiX(fakeDpi);
  params.SetDpiY(fakeDpi);
  for (int y = 0; y < size[1]; ++y) {
    while (!GateOpenFor(TOVIOThread::Current())) std::this_thread::yield();
    // Every byte of row y gets y truncated to 8 bits, so row 4 starts with 4, as
    // FrameworkBitmapsAreWrappedAndLoadedInto checks.
    std::fill_n(bitmap.ScanLine(y), bitmap.RowLen(), static_cast<std::uint8_t>(y));
    // Integer percentages: 2 rows give 50, 100; 4 rows give 25, 50, 75, 100; 200 rows give 0, 1,
    // 1, 2, … 100, which is 101 distinct values.
    progress.Report((y + 1) * 100 / size[1]);
  }
}

// Sizes are truncated to 8 bits, so every written file is exactly two bytes long.
void FakeWrite(TStream& stream, TOVBitmap& bitmap, TIOParams&, TProgressRec& progress) {
  const std::uint8_t size[2] = {static_cast<std::uint8_t>(bitmap.Width()), static_cast<std::uint8_t>(bitmap.Height())};
  stream.WriteBuffer(size, 2);
  progress.Report(100);
}

struct TempDir {
  // The process id keeps parallel test processes from sharing a folder.
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("oviotest-" + std::to_string(::getpid()));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() { std::filesystem::remove_all(path); }
  // Writes the bytes to a file of that name inside the folder, replacing any earlier one, and
  // returns the full path.
  std::string File(const std::string& name, std::vector<std::uint8_t> bytes) const {
    const std::string f = (path / name).string();
    std::ofstream(f, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return f;
  }
};

class OlvarnIOTest : public test_support::LibraryTest {
 protected:
  // The atomics are globals, so they are reset here to undo whatever an earlier test left in them.
  void SetUp() override {
    LibraryTest::SetUp();
    TOVFileFormatInfo fake;
    fake.FileType = kFakeFormat;
    fake.FullName = "Fake";
    fake.Extensions = "FAKE";
    fake.ReadFunction = FakeRead;
    fake.WriteFunction = FakeWrite;
    OVFileFormats().Register(fake);
    fakeDpi = 150;
    fakeFails = false;
    gateOpen = true;
  }

  // Records every notification in order: progress as its value, finish as -1.
  void Record(TOlvarnIO& io) {
    // Both handlers capture the fixture, so the component must not call them after the fixture is
    // gone.
    io.OnProgress = [this](TObject*, int per) { events.push_back(per); };
    io.OnFinishWork = [this](TObject*) { events.push_back(-1); };
  }
  std::vector<int> events;
  TempDir dir;
};

// The bytes {4, 2} give a 4×2 image. The reader reports 50 and 100, and the component then adds
// its own closing 100 and the finish event.
TEST_F(OlvarnIOTest, LoadRunsTheSkeletonAndEndsWithHundredAndFinish) {
  TOlvarnIO io;
  Record(io);
  const std::string file = dir.File("page.fake", {4, 2});
  ASSERT_TRUE(io.LoadFromFile(file, kFakeFormat));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.OVBitmap()->Width(), 4);
  EXPECT_EQ(io.Params().FileName, file);
  EXPECT_EQ(io.Params().FileType, kFakeFormat);
  EXPECT_EQ(events, (std::vector<int>{50, 100, 100, -1}));
}

// The reader aborts before any row, so only the component's closing 100 and finish remain.
TEST_F(OlvarnIOTest, FailedReadsStillReportHundredAndFinish) {
  fakeFails = true;
  TOlvarnIO io;
  Record(io);
  EXPECT_FALSE(io.LoadFromFile(dir.File("bad.fake", {4, 2}), kFakeFormat));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(events, (std::vector<int>{100, -1}));
}

// 300 is also the default resolution that a freshly built library's settings report.
TEST_F(OlvarnIOTest, ZeroResolutionBecomesTheDefault) {
  fakeDpi = 0;
  TOlvarnIO io;
  ASSERT_TRUE(io.LoadFromFile(dir.File("z.fake", {2, 2}), kFakeFormat));
  EXPECT_EQ(io.Params().DpiX(), 300);
  EXPECT_EQ(io.Params().DpiY(), 300);
}

// An empty name aborts but still reports the closing 100 and finish, and it leaves the
// pre-allocated 3×3 image as it was.
TEST_F(OlvarnIOTest, NamesThatCannotBeLoaded) {
  TOlvarnIO io;
  io.OVBitmap()->Allocate(3, 3, ov24RGB);
  Record(io);
  EXPECT_FALSE(io.LoadFromFile(std::string(), 0));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.OVBitmap()->Width(), 3) << "the image is not touched";
  EXPECT_EQ(events, (std::vector<int>{100, -1}));

  // With format 0 the format must be found from the file itself; for ".xyz" content nothing is
  // found, so the load fails.
  EXPECT_FALSE(io.LoadFromFile(dir.File("unknown.xyz", {1, 1}), 0)) << "no detector, no format";
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(io.LoadFromFileFormat(dir.File("a.fake", {1, 1}), 0));
  // A missing file throws rather than returning false, yet Aborting is still set.
  EXPECT_THROW(io.LoadFromFile((dir.path / "missing.fake").string(), kFakeFormat), EFOpenError);
  EXPECT_TRUE(io.Aborting()) << "a file that cannot be opened leaves the flag up";
  EXPECT_FALSE(io.LoadFromFile(dir.File("b.gif", {1, 1}), 2)) << "a format without a reader";
  EXPECT_TRUE(io.Aborting());
}

// Without a container a file load only returns false, while stream loads and saves throw, and they
// do so before any notification.
TEST_F(OlvarnIOTest, NoImageToWorkOnRaises) {
  TOlvarnIO io;
  io.SetAttachedOVBitmap(nullptr);
  Record(io);
  EXPECT_FALSE(io.LoadFromFile(dir.File("c.fake", {1, 1}), kFakeFormat)) << "nothing happens without a container";
  const std::uint8_t bytes[] = {1, 1};
  TReadOnlyMemoryStream stream(bytes, sizeof bytes);
  try {
    io.LoadFromStreamFormat(stream, kFakeFormat);
    FAIL() << "expected EOVException";
  } catch (const EOVException& e) {
    EXPECT_STREQ(e.what(), "Active layer does not contain bitmap");
  }
  EXPECT_TRUE(events.empty()) << "raised before any progress or finish";
  EXPECT_THROW(io.SaveToFile((dir.path / "x.fake").string(), kFakeFormat), EOVException);
}

// The bytes {2, 3} give a 2×3 image; a stream has no name, so the old FileName is cleared.
TEST_F(OlvarnIOTest, StreamLoadsClearTheFileName) {
  TOlvarnIO io;
  io.Params().FileName = "old";
  const std::uint8_t bytes[] = {2, 3};
  TReadOnlyMemoryStream stream(bytes, sizeof bytes);
  ASSERT_TRUE(io.LoadFromStreamFormat(stream, kFakeFormat));
  EXPECT_TRUE(io.Params().FileName.empty());
  EXPECT_EQ(io.OVBitmap()->Height(), 3);
}

// The axis with the lower resolution is stretched to the higher one. For 1000×500 at 300×150,
// height × 300/150 gives 1000; for 90×60 at 300×200, 60 × 300/200 gives 90. With equal resolutions
// nothing changes.
TEST_F(OlvarnIOTest, AdjustDpiRescalesTheShorterSide) {
  struct Case {
    int w, h, dpiX, dpiY;
    int expectW, expectH, expectDpi;
  } cases[] = {{1000, 500, 300, 150, 1000, 1000, 300},
               {500, 1000, 150, 300, 1000, 1000, 300},
               {40, 30, 200, 200, 40, 30, 200},
               {90, 60, 300, 200, 90, 90, 300}};
  for (const Case& c : cases) {
    TOlvarnIO io;
    io.OVBitmap()->Allocate(c.w, c.h, ov8g);
    io.Params().Width = c.w;
    io.Params().Height = c.h;
    io.Params().SetDpiX(c.dpiX);
    io.Params().SetDpiY(c.dpiY);
    io.AdjustDPI();
    EXPECT_EQ(io.OVBitmap()->Width(), c.expectW) << c.w << "x" << c.h;
    EXPECT_EQ(io.OVBitmap()->Height(), c.expectH) << c.w << "x" << c.h;
    EXPECT_EQ(io.Params().DpiX(), c.expectDpi);
    EXPECT_EQ(io.Params().DpiY(), c.expectDpi);
    EXPECT_EQ(io.OVBitmap()->PixelFormat(), ov8g) << "unfiltered keeps the format";
  }
  // Filtered adjustment of 10×5 at 200×100 doubles the height to 10 and returns a 24-bit image,
  // whereas the unfiltered path kept ov8g.
  TOlvarnIO filtered;
  filtered.SetFilteredAdjustDPI(true);
  filtered.OVBitmap()->Allocate(10, 5, ov8g);
  filtered.Params().Width = 10;
  filtered.Params().Height = 5;
  filtered.Params().SetDpiX(200);
  filtered.Params().SetDpiY(100);
  filtered.AdjustDPI();
  EXPECT_EQ(filtered.OVBitmap()->PixelFormat(), ov24RGB);
  EXPECT_EQ(filtered.OVBitmap()->Height(), 10);
}

TEST_F(OlvarnIOTest, ParamsOfTheContainerWhenItHasItsOwn) {
  // After the factory is installed, an image's own params are TIOParams, so the component can
  // share them instead of keeping its own.
  OVInstallImageParamsFactory();
  TOVBitmap image(2, 2, ov24RGB);
  image.SetParamsEnabled(true);
  auto io = TOlvarnIO::CreateFromBitmap(&image);
  io->SetNativePixelFormat(true);
  auto* own = dynamic_cast<TIOParams*>(image.Params());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(&io->Params(), own);
  EXPECT_TRUE(own->NativePixelFormat);
}

TEST_F(OlvarnIOTest, SavingThroughTheRegistry) {
  TOlvarnIO io;
  io.OVBitmap()->Allocate(5, 7, ov8g);
  const auto target = dir.path / "out.fake";
  // No format is given, so it is chosen from the ".fake" extension; the fake writer then leaves a
  // two-byte file.
  io.SaveToFile(target.string());
  EXPECT_FALSE(io.Aborting());
  ASSERT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(std::filesystem::file_size(target), 2u);
  EXPECT_EQ(io.OVBitmap()->PixelFormat(), ov24RGB) << "the registry path hands writers 24-bit images";
  EXPECT_EQ(io.Params().FileType, kFakeFormat);

  struct Case {
    const char* name;
    int format;
  } refused[] = {{"a.unknownext", 0}, {"b.gif", 0}, {"c.png", 2}, {"d.cur", 0}};
  for (const Case& c : refused) {
    // The flag is cleared before each case so that it reflects only that case.
    io.SetAborting(false);
    io.SaveToFile((dir.path / c.name).string(), c.format);
    EXPECT_TRUE(io.Aborting()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.path / c.name)) << c.name;
  }
  io.SetAborting(false);
  io.SaveToFile(std::string());
  EXPECT_FALSE(io.Aborting()) << "an empty name does nothing";
}

TEST_F(OlvarnIOTest, AttachmentRules) {
  TOVBitmap image(2, 2, ov24RGB);
  TOlvarnIO io;
  io.SetAttachedOVBitmap(&image);
  EXPECT_EQ(io.OVBitmap(), &image);
  EXPECT_EQ(io.AttachedOVBitmap(), &image);
  // Clearing the view also drops the attached image and leaves the component with a fresh image of
  // its own.
  io.SetAttachedOlvarn(nullptr);
  EXPECT_NE(io.OVBitmap(), &image) << "detaching a view gives a new own image";
  EXPECT_NE(io.OVBitmap(), nullptr);
  EXPECT_EQ(io.AttachedOVBitmap(), nullptr);
}

TEST_F(OlvarnIOTest, FrameworkBitmapsAreWrappedAndLoadedInto) {
  TBitmap picture;
  picture.SetSize(4, 3);
  ASSERT_EQ(picture.PixelFormat(), pfDevice);
  TOlvarnIO io;
  // Attaching wraps the framework bitmap, so OVBitmap() sees its 4 width. A device-format bitmap
  // is switched to 24-bit first.
  io.SetAttachedBitmap(&picture);
  EXPECT_EQ(picture.PixelFormat(), pf24bit) << "a bitmap without a format becomes 24-bit";
  EXPECT_EQ(io.AttachedBitmap(), &picture);
  EXPECT_EQ(io.Bitmap(), &picture);
  EXPECT_EQ(io.OVBitmap()->Width(), 4);
  ASSERT_TRUE(io.LoadFromFile(dir.File("into.fake", {6, 5}), kFakeFormat));
  EXPECT_EQ(picture.Width(), 6) << "the load lands in the framework bitmap";
  EXPECT_EQ(picture.Height(), 5);
  EXPECT_EQ(picture.ScanLine(4)[0], 4);
  TOVBitmap other(1, 1, ov24RGB);
  // Attaching an image of the library's own type drops the framework bitmap.
  io.SetAttachedOVBitmap(&other);
  EXPECT_EQ(io.AttachedBitmap(), nullptr);
}

// A view on the test thread: a platform window that receives what workers post.
class FakeView : public IOVAttachedView, public TComponent {
 public:
  // The window is the target of messages posted by workers; the tests read them back with
  // PeekMessage, and none are dispatched.
  FakeView() {
    platform::WindowParams p;
    p.className = "FakeView";
    window = platform::CreateWindow(p);
  }
  ~FakeView() override { platform::DestroyWindow(window); }
  TComponent* ViewComponent() override { return this; }
  // Loads through the component land in this image.
  TOVBitmap* ViewBitmap() override { return &image; }
  bool SelectLayerWithBitmap() override { return true; }
  bool HasParentWindow() override { return true; }
  platform::HWND EnsureWindowHandle() override { return window; }
  // Counts only synchronous updates; a worker posts OVM_UPDATE instead, which nobody dispatches
  // here.
  void UpdateFromIO() override { ++updates; }
  void ImageChange() override {}
  TColor Background() override { return background; }
  void SetBackground(TColor c) override { background = c; }
  bool IsMultiImageView() override { return false; }
  void ClearModified() override {}
  // The stored callback lets tests imitate the view replacing its image or being destroyed.
  TOVBitmapChangeHandle RegisterBitmapChange(TOVBitmapChangeCallback cb) override {
    callback = std::move(cb);
    return this;
  }
  void RemoveBitmapChange(TOVBitmapChangeHandle) override { callback = nullptr; }

  platform::HWND window = 0;
  TOVBitmap image;
  TColor background = 0x123456;
  int updates = 0;
  TOVBitmapChangeCallback callback;
};

TEST_F(OlvarnIOTest, AsyncLoadsRunOnWorkersAndPostToTheView) {
  FakeView view;
  TOlvarnIO io;
  io.SetAttachedOlvarn(&view);
  EXPECT_EQ(io.OVBitmap(), &view.image);
  EXPECT_EQ(io.Background(), 0x123456u);
  io.SetAsyncMode(true);
  int progressCalls = 0, finishCalls = 0;
  io.OnProgress = [&](TObject*, int) { ++progressCalls; };
  io.OnFinishWork = [&](TObject*) { ++finishCalls; };

  // With the gate closed, the worker is still inside the reader when LoadFromFile returns, so
  // exactly one thread is registered.
  gateOpen = false;
  ASSERT_TRUE(io.LoadFromFile(dir.File("async.fake", {6, 4}), kFakeFormat));
  EXPECT_EQ(io.ThreadsCount(), 1) << "registered until the worker ends";
  EXPECT_FALSE(io.IsWorkerThread());
  gateOpen = true;
  // The gate opens first; without that, the wait would never end.
  io.WaitThreads(false);
  EXPECT_EQ(io.ThreadsCount(), 0);
  EXPECT_EQ(view.image.Width(), 6);
  EXPECT_EQ(progressCalls + finishCalls, 0) << "posted to the view, not called on the worker";

  std::vector<platform::UINT> messages;
  std::vector<platform::WPARAM> values;
  platform::MSG msg;
  while (platform::PeekMessage(msg, view.window, platform::PM_REMOVE)) {
    messages.push_back(msg.message);
    values.push_back(msg.wParam);
  }
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), OVM_FINISHWORK);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), OVM_UPDATE), 1);
  // The 4 rows give 25, 50, 75 and 100, plus the component's closing 100, which is the value just
  // before FINISHWORK.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), OVM_PROGRESS), 5);  // 25, 50, 75, 100, and the final 100
  EXPECT_EQ(values[messages.size() - 2], 100u);
  // Posted updates are only queued here, never delivered, so the view's counter stays at 0.
  EXPECT_EQ(view.updates, 0);
}

TEST_F(OlvarnIOTest, NoWorkerThreadOutlivesTheWaitForIt) {
  // The component's end and the program's exit wait this way: a thread still ending after them
  // runs its clean-up against a process that is being torn down.
  FakeView view;
  TOlvarnIO io;
  io.SetAttachedOlvarn(&view);
  io.SetAsyncMode(true);
  // Each round must see its worker's thread_local clean-up, which sleeps 30 ms, finish before
  // WaitThreads returns.
  for (int round = 1; round <= 3; ++round) {
    const int before = threadCleanUpsDone.load();
    ASSERT_TRUE(io.LoadFromFile(dir.File("ends.fake", {2, 2}), kFakeFormat));
    io.WaitThreads(false);
    EXPECT_EQ(threadCleanUpsDone.load(), before + 1) << "round " << round;
  }
}

TEST_F(OlvarnIOTest, SynchronousLoadsUpdateTheViewAndFollowItsBitmapChanges) {
  FakeView view;
  TOlvarnIO io;
  io.SetAttachedOlvarn(&view);
  ASSERT_TRUE(io.LoadFromFile(dir.File("view.fake", {3, 2}), kFakeFormat));
  // Without async mode, the view is updated directly on the caller's thread.
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(view.image.Width(), 3);
  platform::MSG msg;
  EXPECT_FALSE(platform::PeekMessage(msg, view.window, platform::PM_REMOVE))
      << "nothing posted from the caller's thread";

  // The background belongs to the view; it changes only when the component may change it.
  io.SetBackground(0xABCDEF);
  EXPECT_EQ(view.background, 0x123456u);
  io.SetChangeBackground(true);
  io.SetBackground(0xABCDEF);
  EXPECT_EQ(view.background, 0xABCDEFu);

  // A view that replaces its image is followed; a view that goes away is forgotten.
  ASSERT_TRUE(view.callback);
  // While a view is attached, a null image is ignored instead of detaching.
  io.SetAttachedOVBitmap(nullptr);
  EXPECT_EQ(io.AttachedOlvarn(), &view) << "no detaching by a nil image while a view is attached";
  // ovctGeneral makes the component take the view's current image again; ovctDestroying detaches
  // the view.
  view.callback(ovctGeneral);
  EXPECT_EQ(io.OVBitmap(), &view.image);
  view.callback(ovctDestroying);
  EXPECT_EQ(io.AttachedOlvarn(), nullptr);
}

TEST_F(OlvarnIOTest, AsyncModeOnAnOwnImageRunsSynchronously) {
  TOlvarnIO io;
  // With neither a view nor an attached image, async mode has no effect and the load runs on the
  // caller's thread.
  io.SetAsyncMode(true);
  ASSERT_TRUE(io.LoadFromFile(dir.File("sync.fake", {3, 3}), kFakeFormat));
  EXPECT_EQ(io.OVBitmap()->Width(), 3) << "done before the call returned";
  EXPECT_EQ(io.ThreadsCount(), 0);
}

TEST_F(OlvarnIOTest, WorkerFailuresAbortAndSuspensionWaitsForTheWorker) {
  TOVBitmap image;
  auto io = TOlvarnIO::CreateFromBitmap(&image);
  io->SetAsyncMode(true);
  // A file that vanishes before the worker opens it: the worker's exception aborts.
  const std::string file = dir.File("gone.fake", {1, 1});
  gateOpen = true;
  std::filesystem::remove(file);
  // The load is handed to a worker, so it returns true even though the file is gone; the failure
  // shows up in Aborting only after the wait.
  ASSERT_TRUE(io->LoadFromFile(file, kFakeFormat));
  io->WaitThreads(false);
  EXPECT_TRUE(io->Aborting());

  // Suspend a running worker at its next progress point, then let it go.
  std::atomic<int> progressSeen{0};
  // The counter is atomic because the test thread reads it while the worker may still be
  // reporting.
  io->OnProgress = [&](TObject*, int) { ++progressSeen; };
  gateOpen = false;
  ASSERT_TRUE(io->LoadFromFile(dir.File("slow.fake", {2, 200}), kFakeFormat));
  // The suspension request opens the reader's gate, so the worker reaches its first progress point
  // and stops before any OnProgress call.
  io->SuspendThreads();  // returns once the worker stands at a progress point
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(io->ThreadsCount(), 1);
  EXPECT_EQ(progressSeen.load(), 0) << "a suspended worker makes no progress";
  gateOpen = true;
  io->ResumeThreads();
  io->WaitThreads(false);
  // 200 rows report 101 distinct percentages; the load then ends with its own 100.
  EXPECT_EQ(progressSeen.load(), 102);
  EXPECT_EQ(io->ThreadsCount(), 0);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(image.Height(), 200);
}

TEST_F(OlvarnIOTest, ASuspensionRightAfterAResumeStopsTheWorkerAgain) {
  // A new request that reaches the worker before it woke from the last one must keep it stopped
  // and be seen as stopped; it used to leave the worker spinning and the caller waiting forever.
  TOVBitmap image;
  auto io = TOlvarnIO::CreateFromBitmap(&image);
  io->SetAsyncMode(true);
  std::atomic<int> progressSeen{0};
  io->OnProgress = [&](TObject*, int) { ++progressSeen; };
  gateOpen = false;
  ASSERT_TRUE(io->LoadFromFile(dir.File("cycled.fake", {2, 200}), kFakeFormat));
  io->SuspendThreads();
  // Each Suspend must again find the worker stopped before it returns, including one issued right
  // after a Resume.
  for (int i = 0; i < 20; ++i) {
    io->ResumeThreads();
    io->SuspendThreads();
  }
  const int seen = progressSeen.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(io->ThreadsCount(), 1);
  EXPECT_EQ(progressSeen.load(), seen) << "the worker stays stopped";
  // The gate opens before the final resume, so the worker runs to its end instead of spinning at
  // the next row.
  gateOpen = true;
  io->ResumeThreads();
  io->WaitThreads(false);
  // 200 rows report 101 distinct percentages; the load then ends with its own 100.
  EXPECT_EQ(progressSeen.load(), 102);
  EXPECT_EQ(image.Height(), 200);
}

}  // namespace
