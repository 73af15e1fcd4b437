// Our manager driven the way a TWAIN 2 application on Linux drives a manager: it declares
// DF_APP2, takes every handle from the manager's memory functions (DAT_ENTRYPOINT), registers
// a callback after opening the source and learns of transfers only through that callback (it
// never reads window messages). The sources are the virtual scanner's per-device files, laid out
// by the build as a manager that asks each file for one identity expects them.
#include "platform/Module.h"
#include "twain/protocol/TwainProtocol.h"
#include "twaindsm/DsmHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "support/BuildTree.h"
#include "support/TempFolder.h"

namespace drivertests {
namespace {

// What the application's callback saw, shared with the test's thread.
struct Heard {
  // Guards every field below. Callback writes under it from whatever thread calls it, and the test
  // reads under it.
  std::mutex mutex;
  std::condition_variable changed;
  // One entry per callback in arrival order. threads and refCons grow alongside, so index i
  // describes the same call in all three.
  std::vector<TW_UINT16> messages;
  std::vector<std::thread::id> threads;
  std::vector<TW_UINTPTR> refCons;
  // Product name of the last callback's origin and Id of its destination; both are left empty or 0
  // when the pointer was null.
  std::string lastSource;
  TW_UINT32 lastAppId = 0;
};

constexpr TW_UINT16 kRegisterCallback = 0x0902;  // MSG_REGISTER_CALLBACK

Heard* gHeard = nullptr;  // a callback has no context but RefCon, which the test checks

// Records only DG_CONTROL / DAT_NULL notifications and answers failure for anything else, or when
// no Heard is installed. The data argument carries the registered RefCon and is stored as a
// number. notify_all wakes EnableAndWaitForTransfer.
TW_UINT16 Callback(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (gHeard == nullptr || dg != DG_CONTROL || dat != DAT_NULL) return TWRC_FAILURE;
  std::lock_guard lock(gHeard->mutex);
  gHeard->messages.push_back(msg);
  gHeard->threads.push_back(std::this_thread::get_id());
  gHeard->refCons.push_back(reinterpret_cast<TW_UINTPTR>(data));
  gHeard->lastSource = origin != nullptr ? origin->ProductName : "";
  gHeard->lastAppId = dest != nullptr ? TW_UINT32{dest->Id} : 0;
  gHeard->changed.notify_all();
  return TWRC_SUCCESS;
}

#pragma pack(push, 2)
// Packed to 2 bytes like the TWAIN structures, so Message follows RefCon with no padding.
struct Callback2 {  // DAT_CALLBACK2: RefCon is pointer-wide
  TW_MEMREF CallBackProc;
  TW_UINTPTR RefCon;
  TW_INT16 Message;
};
#pragma pack(pop)

class ConventionApp {
 public:
  // gHeard is set first so any callback has somewhere to land. The two .ds files are linked into a
  // fresh temporary folder, and the manager is pointed at that folder through its hook before
  // DSM_Entry is looked up. The listing test expects exactly these two devices.
  ConventionApp() {
    gHeard = &heard_;
    dsm_ = platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so.2");
    // The virtual devices' files of the source folder, without the SANE source beside them.
    for (const char* device : {"VirtualFlatbed.ds", "VirtualFeeder.ds"}) {
      std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / device,
                                      sources_.Path() / device);
    }
    dsm_.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(sources_.Path().c_str());
    entry_ = dsm_.Entry<DSMENTRYPROC>("DSM_Entry");
    // Protocol 2.4 with DF_APP2 marks a TWAIN 2 application, which OpenManager expects the manager
    // to answer with DF_DSM2.
    app_.Version.MajorNum = 2;
    app_.ProtocolMajor = 2;
    app_.ProtocolMinor = 4;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    std::strcpy(app_.Manufacturer, "Elsewhere");
    std::strcpy(app_.ProductName, "Convention App");
  }
  // Unwinds in reverse only as far as the flags show the test got: drop pending transfers,
  // disable, close the source, close the manager. It then clears the folder hook and gHeard so a
  // later test starts clean.
  ~ConventionApp() {
    if (enabled_) {
      TW_PENDINGXFERS pending{};
      Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
      TW_USERINTERFACE ui{};
      Source(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }
    if (sourceOpen_) Manager(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
    if (managerOpen_) Manager(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
    dsm_.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(nullptr);
    gHeard = nullptr;
  }

  // Manager sends with no destination identity, and Source addresses the opened source.
  TW_UINT16 Manager(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry_(&app_, nullptr, dg, dat, msg, data);
  }
  TW_UINT16 Source(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry_(&app_, &source_, dg, dat, msg, data);
  }

  // Linux applications have no parent window to give.
  void OpenManager() {
    ASSERT_EQ(Manager(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    managerOpen_ = true;
    ASSERT_TRUE(app_.SupportedGroups & DF_DSM2) << "a TWAIN 2 application is answered by a TWAIN 2 manager";
    mem_.Size = sizeof mem_;
    // Size is set before the request. The four memory functions returned are the only allocator
    // used for handles in this helper.
    ASSERT_EQ(Manager(DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &mem_), TWRC_SUCCESS);
    ASSERT_TRUE(mem_.DSM_MemAllocate && mem_.DSM_MemFree && mem_.DSM_MemLock && mem_.DSM_MemUnlock);
  }

  // Asks for GETFIRST, then GETNEXT until any answer other than success ends the list. Names come
  // back in the manager's order.
  std::vector<std::string> List() {
    std::vector<std::string> names;
    TW_IDENTITY identity{};
    for (TW_UINT16 rc = Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity); rc == TWRC_SUCCESS;
         rc = Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity))
      names.emplace_back(identity.ProductName);
    return names;
  }

  // Only the product name is filled in, truncated so the last byte of the zeroed field stays a
  // terminator.
  void OpenSource(const std::string& name) {
    source_ = TW_IDENTITY{};
    std::strncpy(source_.ProductName, name.c_str(), sizeof source_.ProductName - 1);
    ASSERT_EQ(Manager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_), TWRC_SUCCESS);
    sourceOpen_ = true;
  }

  // With wide set, sends DAT_CALLBACK2 with the full RefCon; otherwise sends DAT_CALLBACK, which
  // narrows RefCon to 32 bits. The 0x5A5A and 7 used here fit either way.
  TW_UINT16 Register(TW_UINTPTR refCon, bool wide) {
    if (wide) {
      Callback2 callback{reinterpret_cast<TW_MEMREF>(&Callback), refCon, 0};
      return Source(DG_CONTROL, DAT_CALLBACK2, kRegisterCallback, &callback);
    }
    TW_CALLBACK callback{reinterpret_cast<TW_MEMREF>(&Callback), static_cast<TW_UINT32>(refCon), 0};
    return Source(DG_CONTROL, DAT_CALLBACK, kRegisterCallback, &callback);
  }

  // A one-value container in the manager's memory; the source reads it, the app frees it.
  TW_UINT16 SetOne(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item) {
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, mem_.DSM_MemAllocate(sizeof(TW_ONEVALUE))};
    auto* one = static_cast<unsigned char*>(mem_.DSM_MemLock(capability.hContainer));
    // Under 2-byte packing, TW_ONEVALUE is ItemType (2 bytes) followed directly by Item (4 bytes),
    // hence offsets 0 and 2. The item is copied as four bytes whatever its type.
    std::memcpy(one, &itemType, 2);
    std::memcpy(one + 2, &item, 4);
    mem_.DSM_MemUnlock(capability.hContainer);
    const TW_UINT16 rc = Source(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    mem_.DSM_MemFree(capability.hContainer);
    return rc;
  }

  TW_UINT16 SetFix(TW_UINT16 cap, double value) {
    const TW_FIX32 fix = ToFix32(value);
    TW_UINT32 item = 0;
    // The fixed-point value's bytes are copied unchanged into the 32-bit item.
    std::memcpy(&item, &fix, sizeof fix);
    return SetOne(cap, TWTY_FIX32, item);
  }

  // The current value of a capability, read from whatever container the source sends.
  TW_UINT32 Current(TW_UINT16 cap) {
    // Returns 0xFFFFFFFF when the request fails and 0 for any container that is not a one-value.
    // Only TwainItemSize bytes are copied into an item that starts at zero. The application frees
    // the container after reading it.
    TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
    if (Source(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &capability) != TWRC_SUCCESS) return 0xFFFFFFFF;
    const auto* p = static_cast<const unsigned char*>(mem_.DSM_MemLock(capability.hContainer));
    TW_UINT16 itemType = 0;
    std::memcpy(&itemType, p, 2);
    TW_UINT32 item = 0;
    if (capability.ConType == TWON_ONEVALUE) std::memcpy(&item, p + 2, TwainItemSize(itemType));
    mem_.DSM_MemUnlock(capability.hContainer);
    mem_.DSM_MemFree(capability.hContainer);
    return item;
  }

  // Enables without UI and waits for the callback's MSG_XFERREADY; the wait is bounded only so
  // a broken manager fails the test instead of hanging it.
  void EnableAndWaitForTransfer() {
    // ShowUI and ModalUI are zero and there is no parent, so the source must start without a
    // dialog.
    TW_USERINTERFACE ui{0, 0, nullptr};
    ASSERT_EQ(Source(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    enabled_ = true;
    // wait_for checks the predicate before it first waits, so an XFERREADY that arrived during
    // MSG_ENABLEDS is still found.
    std::unique_lock lock(heard_.mutex);
    ASSERT_TRUE(heard_.changed.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(heard_.messages.begin(), heard_.messages.end(), MSG_XFERREADY) != heard_.messages.end();
    }));
  }

  TW_UINT16 Disable() {
    TW_USERINTERFACE ui{};
    const TW_UINT16 rc = Source(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    if (rc == TWRC_SUCCESS) enabled_ = false;
    return rc;
  }

  // Native: a DIB in a handle of the manager's memory; returns its rows top-down, unpadded.
  std::vector<std::uint8_t> NativeRows(const TW_IMAGEINFO& info) {
    TW_HANDLE dib = nullptr;
    EXPECT_EQ(Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    if (dib == nullptr) return {};
    const auto* p = static_cast<const std::uint8_t*>(mem_.DSM_MemLock(dib));
    std::uint32_t headerSize = 0, colours = 0;
    std::int32_t width = 0, height = 0;
    std::uint16_t bits = 0;
    // Reads the header's fields at fixed offsets: size at 0, width at 4, height at 8, bit count at
    // 14 and colours used at 32. A positive height means rows are stored bottom-up.
    std::memcpy(&headerSize, p, 4);
    std::memcpy(&width, p + 4, 4);
    std::memcpy(&height, p + 8, 4);
    std::memcpy(&bits, p + 14, 2);
    std::memcpy(&colours, p + 32, 4);
    EXPECT_EQ(headerSize, 40u);
    EXPECT_EQ(width, Unpacked(info.ImageWidth));
    EXPECT_EQ(height, Unpacked(info.ImageLength));
    EXPECT_EQ(bits, Unpacked(info.BitsPerPixel));
    // When colours used is 0, a palette of 2^bits four-byte entries follows the header. For 8-bit
    // gray that is 256 entries, so pixels start at 40 + 1024 = 1064.
    if (bits <= 8 && colours == 0) colours = 1u << bits;
    // Rows are padded to a multiple of four bytes: 5 RGB pixels take 15 bytes and a stride of 16.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
    const std::size_t stride = (rowBytes + 3) & ~std::size_t{3};
    const std::uint8_t* pixels = p + headerSize + colours * 4;
    std::vector<std::uint8_t> rows;
    for (std::int32_t y = 0; y < height; ++y) {  // bottom-up in the DIB
      const std::uint8_t* row = pixels + static_cast<std::size_t>(height - 1 - y) * stride;
      if (bits == 24) {  // BGR in the DIB, RGB in strips
        for (std::size_t x = 0; x < rowBytes; x += 3) rows.insert(rows.end(), {row[x + 2], row[x + 1], row[x]});
      } else {
        rows.insert(rows.end(), row, row + rowBytes);
      }
    }
    // The handle the native transfer returned is freed here by the application.
    mem_.DSM_MemUnlock(dib);
    mem_.DSM_MemFree(dib);
    return rows;
  }

  // Buffered: strips into a buffer handle of the manager's memory, rows top-down, unpadded.
  std::vector<std::uint8_t> BufferedRows(const TW_IMAGEINFO& info) {
    TW_SETUPMEMXFER setup{};
    EXPECT_EQ(Source(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    // Rows are rebuilt at unpadded width, so the result compares directly with NativeRows.
    const std::size_t rowBytes = (static_cast<std::size_t>(info.ImageWidth) * info.BitsPerPixel + 7) / 8;
    std::vector<std::uint8_t> rows(rowBytes * info.ImageLength);
    // One buffer of the source's preferred size is reused for every strip and marked as an
    // application-owned handle.
    TW_HANDLE buffer = mem_.DSM_MemAllocate(setup.Preferred);
    TW_UINT16 rc = TWRC_SUCCESS;
    // The loop stops on the final XFERDONE strip or on any error, and 100000 only bounds it.
    for (int strips = 0; rc == TWRC_SUCCESS && strips < 100000; ++strips) {
      TW_IMAGEMEMXFER strip{};
      strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_HANDLE, Unpacked(setup.Preferred), buffer};
      rc = Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
      if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
      const auto* p = static_cast<const std::uint8_t*>(mem_.DSM_MemLock(buffer));
      // Each strip places Rows rows starting at YOffset, BytesPerRow apart in the buffer. Only
      // rowBytes of each row are kept, which drops padding, and rows past ImageLength are skipped.
      for (TW_UINT32 r = 0; r < strip.Rows && strip.YOffset + r < static_cast<TW_UINT32>(info.ImageLength); ++r)
        std::memcpy(&rows[(strip.YOffset + r) * rowBytes], p + r * strip.BytesPerRow, rowBytes);
      mem_.DSM_MemUnlock(buffer);
    }
    EXPECT_EQ(rc, TWRC_XFERDONE);
    mem_.DSM_MemFree(buffer);
    return rows;
  }

  // Returns a copy, so a field of a 2-byte-packed TWAIN structure reaches EXPECT_EQ, which binds
  // its arguments by reference, as a plain value.
  template <typename T>
  static T Unpacked(T value) {
    return value;
  }

  Heard& heard() { return heard_; }
  TW_IDENTITY& app() { return app_; }
  TW_IDENTITY& source() { return source_; }
  DSMENTRYPROC entry() const { return entry_; }

 private:
  Heard heard_;
  test_support::TempFolder sources_{"scanbench-convention-sources"};
  platform::Module dsm_;
  DSMENTRYPROC entry_ = nullptr;
  TW_IDENTITY app_{};
  TW_IDENTITY source_{};
  TW_ENTRYPOINT mem_{};
  // These three flags tell the destructor how far to unwind.
  bool managerOpen_ = false, sourceOpen_ = false, enabled_ = false;
};

TEST(ConventionApp, ListsOneSourcePerDeviceFile) {
  // One source is listed per linked file, named by the device rather than by the file.
  ConventionApp app;
  app.OpenManager();
  EXPECT_EQ(app.List(), (std::vector<std::string>{"Virtual Feeder", "Virtual Flatbed"}));
}

// name becomes the test's name, device is the product name to open, and wideCallback picks
// DAT_CALLBACK2 over DAT_CALLBACK.
struct Acquisition {
  const char* name;
  const char* device;
  TW_UINT16 pixelType;
  double dpi;
  bool wideCallback;
};

class ConventionAcquire : public testing::TestWithParam<Acquisition> {};

// The same page natively and buffered: both arrive, through the callback alone, with the
// negotiated size and depth, and carry the same pixels.
TEST_P(ConventionAcquire, NegotiatesAndAcquiresNativelyAndBuffered) {
  const Acquisition& c = GetParam();
  ConventionApp app;
  app.OpenManager();
  app.OpenSource(c.device);
  // 0x5A5A is the RefCon every callback must hand back as its data.
  ASSERT_EQ(app.Register(0x5A5A, c.wideCallback), TWRC_SUCCESS) << "the manager keeps the callback itself";

  std::vector<std::uint8_t> pages[2];
  // Every setting is sent again for each mechanism before enabling.
  for (int mech : {TWSX_NATIVE, TWSX_MEMORY}) {
    ASSERT_EQ(app.SetOne(ICAP_XFERMECH, TWTY_UINT16, mech), TWRC_SUCCESS);
    ASSERT_EQ(app.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, c.pixelType), TWRC_SUCCESS);
    ASSERT_EQ(app.SetFix(ICAP_XRESOLUTION, c.dpi), TWRC_SUCCESS);
    ASSERT_EQ(app.SetFix(ICAP_YRESOLUTION, c.dpi), TWRC_SUCCESS);
    // One transfer is asked for, so no transfers remain pending after MSG_ENDXFER.
    ASSERT_EQ(app.SetOne(CAP_XFERCOUNT, TWTY_INT16, 1), TWRC_SUCCESS);
    EXPECT_EQ(app.Current(ICAP_PIXELTYPE), c.pixelType);
    EXPECT_EQ(app.Current(ICAP_XFERMECH), static_cast<TW_UINT32>(mech));

    {
      // Messages are cleared before each enable so the wait sees only this round's XFERREADY.
      // refCons are never cleared, so front() below is the test's first callback.
      std::lock_guard lock(app.heard().mutex);
      app.heard().messages.clear();
    }
    app.EnableAndWaitForTransfer();
    TW_IMAGEINFO info{};
    ASSERT_EQ(app.Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(ConventionApp::Unpacked(info.PixelType), static_cast<TW_INT16>(c.pixelType));
    EXPECT_NEAR(FromFix32(info.XResolution), c.dpi, 0.01);
    EXPECT_GT(ConventionApp::Unpacked(info.ImageWidth), 0);
    // Native rows go to pages[0] and buffered rows to pages[1]. Both arrive top-down and unpadded,
    // so the two are compared byte for byte at the end.
    pages[mech == TWSX_NATIVE ? 0 : 1] = mech == TWSX_NATIVE ? app.NativeRows(info) : app.BufferedRows(info);

    TW_PENDINGXFERS pending{};
    ASSERT_EQ(app.Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(ConventionApp::Unpacked(pending.Count), 0);
    ASSERT_EQ(app.Disable(), TWRC_SUCCESS);
    std::lock_guard lock(app.heard().mutex);
    ASSERT_FALSE(app.heard().refCons.empty());
    EXPECT_EQ(app.heard().refCons.front(), 0x5A5Au) << "RefCon comes back as the data";
    EXPECT_EQ(app.heard().lastSource, c.device);
    EXPECT_EQ(app.heard().lastAppId, ConventionApp::Unpacked(app.app().Id));
  }
  ASSERT_FALSE(pages[0].empty());
  EXPECT_EQ(pages[0], pages[1]);
}

// One gray flatbed registered through the narrow callback and one RGB feeder through the wide one.
INSTANTIATE_TEST_SUITE_P(Table, ConventionAcquire,
                         testing::Values(Acquisition{"FlatbedGray", "Virtual Flatbed", TWPT_GRAY, 75, false},
                                         Acquisition{"FeederRgb", "Virtual Feeder", TWPT_RGB, 50, true}),
                         [](const testing::TestParamInfo<Acquisition>& info) { return info.param.name; });

// A source may notify from a thread of its own; the callback runs on that thread, and the
// message is not also kept for MSG_PROCESSEVENT (the application would act on it twice).
TEST(ConventionApp, CallbackRunsOnTheNotifyingThreadAndNothingIsQueued) {
  ConventionApp app;
  app.OpenManager();
  app.OpenSource("Virtual Flatbed");
  ASSERT_EQ(app.Register(7, true), TWRC_SUCCESS);
  std::thread::id notifier;
  TW_UINT16 rc = TWRC_FAILURE;
  // The thread plays the source: it calls DSM_Entry with the source as origin and the application
  // as destination.
  std::thread source([&] {
    notifier = std::this_thread::get_id();
    TW_IDENTITY self = app.source(), to = app.app();
    rc = app.entry()(&self, &to, DG_CONTROL, DAT_NULL, MSG_DEVICEEVENT, nullptr);
  });
  source.join();
  EXPECT_EQ(rc, TWRC_SUCCESS);
  {
    std::lock_guard lock(app.heard().mutex);
    ASSERT_EQ(app.heard().messages, std::vector<TW_UINT16>{MSG_DEVICEEVENT});
    EXPECT_EQ(app.heard().threads.front(), notifier);
  }
  // With a callback registered, PROCESSEVENT does not hand the same message back a second time.
  TW_EVENT event{nullptr, MSG_NULL};
  EXPECT_NE(app.Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);

  // Withdrawn (null procedure): notifications wait for MSG_PROCESSEVENT again.
  TW_CALLBACK none{nullptr, 0, 0};
  ASSERT_EQ(app.Source(DG_CONTROL, DAT_CALLBACK, kRegisterCallback, &none), TWRC_SUCCESS);
  TW_IDENTITY self = app.source(), to = app.app();
  // With no callback, CLOSEDSREQ is kept for PROCESSEVENT, which returns DSEVENT carrying it, and
  // the callback count stays at one.
  ASSERT_EQ(app.entry()(&self, &to, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr), TWRC_SUCCESS);
  ASSERT_EQ(app.Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(ConventionApp::Unpacked(event.TWMessage), MSG_CLOSEDSREQ);
  std::lock_guard lock(app.heard().mutex);
  EXPECT_EQ(app.heard().messages.size(), 1u);
}

TEST(ConventionApp, RegistrationWithoutDataIsABadValue) {
  ConventionApp app;
  app.OpenManager();
  app.OpenSource("Virtual Flatbed");
  // A registration with no structure fails. The condition is then read from the manager with no
  // destination and must be a bad value.
  EXPECT_EQ(app.Source(DG_CONTROL, DAT_CALLBACK, kRegisterCallback, nullptr), TWRC_FAILURE);
  TW_STATUS status{};
  ASSERT_EQ(app.Manager(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
  EXPECT_EQ(ConventionApp::Unpacked(status.ConditionCode), TWCC_BADVALUE);
}

// The manager must load in a process without Qt to serve as the system's manager.
TEST(ConventionApp, ManagerNeedsNoGuiLibrary) {
  // readelf -d prints the library's dynamic section, whose NEEDED lines each name a library loaded
  // with it.
  const std::string command = std::string("readelf -d ") + test_support::LibDir() + "/libtwaindsm.so.2";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::string needed;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr)
    if (std::strstr(line.data(), "(NEEDED)") != nullptr) needed += line.data();
  // Requiring libov_platform shows the lines were actually read, so an empty listing cannot pass
  // the Qt check.
  EXPECT_NE(needed.find("libov_platform"), std::string::npos) << "readelf listed no needed libraries";
  EXPECT_EQ(needed.find("Qt"), std::string::npos) << needed;
}

}  // namespace
}  // namespace drivertests
