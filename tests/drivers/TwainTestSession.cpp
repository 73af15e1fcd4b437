/*
 * Drives a TWAIN data source through the data source manager for driver tests, and reads and
 * builds the capability containers those calls exchange. A session links one source file into its
 * own temporary folder, loads it and the manager library, and creates a window that serves as
 * parent and message queue. Tests open the manager, then the source, then enable and transfer
 * through Manager and Source, which both go through the manager's single entry point with the
 * session's application identity. The destructor unwinds any open source and manager and clears
 * the module hooks. Container owns one global memory block and frees it when destroyed.
 */
#include "TwainTestSession.h"

#include "platform/GlobalMemory.h"
#include "platform/MessageQueue.h"
#include "twain-virtual/VirtualScannerHooks.h"
#include "twaindsm/DsmHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include "support/BuildTree.h"

namespace drivertests {

// Returns 0 when nothing was read. A range must hold all five values in GetCap's order, so for
// {10, 200, 5, 10, 50} it returns 50. An enumeration returns the item at currentIndex, or 0 if the
// index is past the end. Any other container returns its first item.
TW_UINT32 CapValue::Current() const {
  if (items.empty()) return 0;
  switch (conType) {
    case TWON_RANGE:
      return items.size() == 5 ? items[4] : 0;
    case TWON_ENUMERATION:
      return currentIndex < items.size() ? items[currentIndex] : 0;
    default:
      return items[0];
  }
}

namespace {

// Turns a null handle into std::bad_alloc, so callers never lock a null block.
TW_HANDLE Allocate(std::size_t bytes) {
  TW_HANDLE handle = platform::GlobalAlloc(platform::GHND, bytes);
  if (handle == nullptr) throw std::bad_alloc();
  return handle;
}

// Copies only TwainItemSize(type) bytes of the 32-bit value, so a 16-bit item takes 2 bytes in the
// list.
void WriteItem(unsigned char* p, TW_UINT16 type, TW_UINT32 item) { std::memcpy(p, &item, TwainItemSize(type)); }

TW_UINT32 ReadItem(const unsigned char* p, TW_UINT16 type) {
  TW_UINT32 item = 0;
  std::memcpy(&item, p, TwainItemSize(type));
  return item;
}

}  // namespace

// The item type fills the first 2 bytes and the value the next 4, whatever the item type.
Container Container::OneValue(TW_UINT16 itemType, TW_UINT32 item) {
  TW_HANDLE h = Allocate(sizeof(TW_ONEVALUE));
  auto* p = static_cast<unsigned char*>(platform::GlobalLock(h));
  std::memcpy(p, &itemType, 2);
  std::memcpy(p + 2, &item, 4);
  platform::GlobalUnlock(h);
  return Container(h, TWON_ONEVALUE);
}

// A non-zero numItemsOverride is written as NumItems, while the block size and the items written
// still follow items.size(). Zero means the real count. DefaultIndex is always 0.
Container Container::Enumeration(TW_UINT16 itemType, const std::vector<TW_UINT32>& items, TW_UINT32 current,
                                 TW_UINT32 numItemsOverride) {
  const std::size_t size = TwainItemSize(itemType);
  TW_HANDLE h = Allocate(offsetof(TW_ENUMERATION, ItemList) + items.size() * size);
  auto* p = static_cast<unsigned char*>(platform::GlobalLock(h));
  TW_ENUMERATION header{
      itemType, numItemsOverride ? numItemsOverride : static_cast<TW_UINT32>(items.size()), current, 0, {0}};
  std::memcpy(p, &header, offsetof(TW_ENUMERATION, ItemList));
  for (std::size_t i = 0; i < items.size(); ++i)
    WriteItem(p + offsetof(TW_ENUMERATION, ItemList) + i * size, itemType, items[i]);
  platform::GlobalUnlock(h);
  return Container(h, TWON_ENUMERATION);
}

// DefaultValue is set to min.
Container Container::Range(TW_UINT16 itemType, TW_UINT32 min, TW_UINT32 max, TW_UINT32 step, TW_UINT32 current) {
  TW_HANDLE h = Allocate(sizeof(TW_RANGE));
  auto* r = static_cast<TW_RANGE*>(platform::GlobalLock(h));
  *r = TW_RANGE{itemType, min, max, step, min, current};
  platform::GlobalUnlock(h);
  return Container(h, TWON_RANGE);
}

// Clearing the moved-from handle means only one Container frees the block.
Container::Container(Container&& other) noexcept : handle_(other.handle_), conType_(other.conType_) {
  other.handle_ = nullptr;
}

Container::~Container() {
  if (handle_ != nullptr) platform::GlobalFree(handle_);
}

// Load must run first because it creates folder_. The ofstream temporary is flushed and closed at
// the end of its statement, before the scanner is pointed at devices.conf.
TwainTestSession::TwainTestSession(const std::string& config) {
  Load((std::filesystem::path(test_support::VirtualScannerDir()) / "VirtualScanner.ds").string());
  std::ofstream(folder_ / "devices.conf") << config;
  ds_.Entry<VirtualScannerSetConfigFileProc>(kVirtualScannerSetConfigFileName)((folder_ / "devices.conf").c_str());
}

TwainTestSession::TwainTestSession(const SourceFile& source) { Load(source.name); }

// The source is reached through a symlink in a fresh temporary folder, and the manager is told to
// search only that folder. Relative names resolve against the test source directory. The window
// becomes the DAT_PARENT handle and the queue that PumpNotifications reads.
void TwainTestSession::Load(const std::string& sourceFile) {
  char pattern[] = "/tmp/scanbench-drivers-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  folder_ = pattern;
  const std::filesystem::path file(sourceFile);
  const auto from = file.is_absolute() ? file : std::filesystem::path(test_support::TwainSourceDir()) / file;
  std::filesystem::create_symlink(from, folder_ / from.filename());
  ds_ = platform::Module::Load((folder_ / from.filename()).string());
  dsm_ = platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so");
  dsm_.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(folder_.c_str());
  entry_ = dsm_.Entry<DSMENTRYPROC>("DSM_Entry");
  if (entry_ == nullptr) throw std::runtime_error("libtwaindsm.so exports no DSM_Entry");

  platform::WindowParams params;
  params.className = "TwainTestWindow";
  window_ = platform::CreateWindow(params);

  app_.Version.MajorNum = 1;
  app_.ProtocolMajor = 1;
  app_.ProtocolMinor = 9;
  app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
  std::strcpy(app_.Manufacturer, "ScanBench");
  std::strcpy(app_.ProductFamily, "Tests");
  std::strcpy(app_.ProductName, "Driver tests");
}

TwainTestSession::~TwainTestSession() {
  // Walk back down whatever state a test left, so no session leaks into the next test.
  if (sourceOpen_) {
    // The transfers are ended and reset before disabling and closing, and each call runs whatever
    // the session's state is.
    TW_PENDINGXFERS pending{};
    Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    Disable();
    CloseSource();
  }
  if (managerOpen_) CloseManager();
  platform::MSG leftover;
  // Posted messages are drained before the window they target is destroyed.
  while (platform::PeekMessage(leftover, window_, platform::PM_REMOVE)) {}
  if (window_ != 0) platform::DestroyWindow(window_);
  // The hooks are cleared so neither module keeps the folder that is removed next.
  dsm_.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(nullptr);
  // The config hook is only called if this source exports it.
  if (auto reset = ds_.Entry<VirtualScannerSetConfigFileProc>(kVirtualScannerSetConfigFileName)) reset(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// A null destination addresses the manager itself.
TW_UINT16 TwainTestSession::Manager(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  return entry_(&app_, nullptr, dg, dat, msg, data);
}

// source_ carries the identity the manager filled in at MSG_OPENDS, so this only reaches a source
// after OpenSource succeeds.
TW_UINT16 TwainTestSession::Source(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  return entry_(&app_, &source_, dg, dat, msg, data);
}

TW_UINT16 TwainTestSession::ManagerCondition() {
  TW_STATUS status{0xBEEF, 0};
  // A failed status query returns 0xFFFF instead of a condition code.
  if (Manager(DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) return 0xFFFF;
  return status.ConditionCode;
}

TW_UINT16 TwainTestSession::SourceCondition() {
  TW_STATUS status{0xBEEF, 0};
  if (Source(DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) return 0xFFFF;
  return status.ConditionCode;
}

void TwainTestSession::OpenManager() {
  platform::HWND parent = window_;
  // On failure ASSERT_EQ returns from this helper, so managerOpen_ stays false and the destructor
  // never sends MSG_CLOSEDSM.
  ASSERT_EQ(Manager(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);
  managerOpen_ = true;
}

void TwainTestSession::CloseManager() {
  platform::HWND parent = window_;
  if (Manager(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent) == TWRC_SUCCESS) managerOpen_ = false;
}

TW_UINT16 TwainTestSession::OpenSource(const std::string& name) {
  source_ = TW_IDENTITY{};
  // The identity is zeroed first and at most size-1 bytes are copied, so the name stays terminated
  // even when truncated.
  std::strncpy(source_.ProductName, name.c_str(), sizeof source_.ProductName - 1);
  const TW_UINT16 rc = Manager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_);
  if (rc == TWRC_SUCCESS) sourceOpen_ = true;
  return rc;
}

TW_UINT16 TwainTestSession::CloseSource() {
  const TW_UINT16 rc = Manager(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
  if (rc == TWRC_SUCCESS) sourceOpen_ = false;
  return rc;
}

TW_UINT16 TwainTestSession::Enable(bool showUI, bool uiOnly) {
  // ModalUI is 0 and the session window is the parent.
  TW_USERINTERFACE ui{static_cast<TW_BOOL>(showUI), 0, reinterpret_cast<TW_HANDLE>(window_)};
  return Source(DG_CONTROL, DAT_USERINTERFACE, uiOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS, &ui);
}

TW_UINT16 TwainTestSession::Disable() {
  TW_USERINTERFACE ui{0, 0, reinterpret_cast<TW_HANDLE>(window_)};
  return Source(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

CapValue TwainTestSession::GetCap(TW_UINT16 cap, TW_UINT16 msg) {
  CapValue value;
  // TWON_DONTCARE16 lets the source choose the container type.
  TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
  value.rc = Source(DG_CONTROL, DAT_CAPABILITY, msg, &capability);
  // On failure, or when no container comes back, only rc is set and the other fields keep their
  // defaults.
  if (value.rc != TWRC_SUCCESS || capability.hContainer == nullptr) return value;
  value.conType = capability.ConType;
  const auto* p = static_cast<const unsigned char*>(platform::GlobalLock(capability.hContainer));
  const std::size_t size = platform::GlobalSize(capability.hContainer);
  // Every container type begins with its 2-byte item type, so it is read before the switch.
  std::memcpy(&value.itemType, p, 2);
  const std::size_t itemSize = TwainItemSize(value.itemType);
  switch (capability.ConType) {
    case TWON_ONEVALUE:
      if (value.itemType == TWTY_STR255)
        value.text.assign(reinterpret_cast<const char*>(p + 2), strnlen(reinterpret_cast<const char*>(p + 2), 255));
      else value.items.push_back(ReadItem(p + 2, value.itemType));
      break;
    case TWON_ENUMERATION: {
      TW_ENUMERATION e{};
      std::memcpy(&e, p, offsetof(TW_ENUMERATION, ItemList));
      // This check does not stop the test, so the items are still read even when the block is too
      // small.
      EXPECT_GE(size, offsetof(TW_ENUMERATION, ItemList) + e.NumItems * itemSize) << "container too small";
      value.currentIndex = e.CurrentIndex;
      value.defaultIndex = e.DefaultIndex;
      for (TW_UINT32 i = 0; i < e.NumItems; ++i)
        value.items.push_back(ReadItem(p + offsetof(TW_ENUMERATION, ItemList) + i * itemSize, value.itemType));
      break;
    }
    case TWON_RANGE: {
      TW_RANGE r{};
      std::memcpy(&r, p, sizeof r);
      // This order matches the fixed indices CapValue::Current relies on.
      value.items = {r.MinValue, r.MaxValue, r.StepSize, r.DefaultValue, r.CurrentValue};
      break;
    }
    case TWON_ARRAY: {
      TW_ARRAY a{};
      std::memcpy(&a, p, offsetof(TW_ARRAY, ItemList));
      EXPECT_GE(size, offsetof(TW_ARRAY, ItemList) + a.NumItems * itemSize) << "container too small";
      for (TW_UINT32 i = 0; i < a.NumItems; ++i)
        value.items.push_back(ReadItem(p + offsetof(TW_ARRAY, ItemList) + i * itemSize, value.itemType));
      break;
    }
    default:
      ADD_FAILURE() << "unknown container type " << capability.ConType;
  }
  platform::GlobalUnlock(capability.hContainer);
  // A successful GlobalFree returns nullptr, so freeing the returned container also checks that it
  // is a global memory block.
  EXPECT_EQ(platform::GlobalFree(capability.hContainer), nullptr) << "container is not a global memory block";
  return value;
}

TW_UINT16 TwainTestSession::SetCap(TW_UINT16 cap, const Container& container) {
  // The Container keeps its block, and it is freed when the Container is destroyed, not by the
  // source.
  TW_CAPABILITY capability{cap, container.conType(), container.handle()};
  return Source(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
}

TW_UINT16 TwainTestSession::SetOne(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item) {
  // The temporary container lives to the end of this statement, so it is freed only after SetCap
  // returns.
  return SetCap(cap, Container::OneValue(itemType, item));
}

TW_UINT16 TwainTestSession::SetFrame(double left, double top, double right, double bottom) {
  TW_IMAGELAYOUT layout{};
  // The frame is converted to Fix32, and the other layout fields are left zero.
  layout.Frame = TW_FRAME{ToFix32(left), ToFix32(top), ToFix32(right), ToFix32(bottom)};
  return Source(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
}

std::vector<TW_UINT16> TwainTestSession::PumpNotifications() {
  std::vector<TW_UINT16> messages;
  platform::MSG msg;
  // Every queued message for the window is removed, and those that are not manager wake-ups are
  // dropped.
  while (platform::PeekMessage(msg, window_, platform::PM_REMOVE)) {
    if (msg.message != kTwainDsmWakeUpMessage) continue;
    TW_EVENT event{&msg, MSG_NULL};
    const TW_UINT16 rc = Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    EXPECT_EQ(rc, TWRC_DSEVENT) << "the manager's own wake-up message was not taken as a source event";
    // A wake-up that yields MSG_NULL is checked but not recorded. One wake-up carrying
    // MSG_XFERREADY gives {MSG_XFERREADY}.
    if (rc == TWRC_DSEVENT && event.TWMessage != MSG_NULL) messages.push_back(event.TWMessage);
  }
  return messages;
}

int TwainTestSession::CountWakeUps() {
  // Take them out and post them back in order: the queue has no non-removing walk.
  std::vector<platform::MSG> taken;
  platform::MSG msg;
  while (platform::PeekMessage(msg, window_, platform::PM_REMOVE)) taken.push_back(msg);
  int count = 0;
  for (const auto& m : taken) {
    if (m.message == kTwainDsmWakeUpMessage) ++count;
    // Messages are reposted in the order they were taken, so a later PumpNotifications sees the
    // same queue.
    platform::PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
  }
  return count;
}

void TwainTestSession::EnableAndWaitForTransfer() {
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  const auto messages = PumpNotifications();
  // The helper requires exactly one notification, and it must be MSG_XFERREADY. Any other result
  // stops this helper through ASSERT_EQ.
  ASSERT_EQ(messages, std::vector<TW_UINT16>{MSG_XFERREADY});
}

TwainTestSession::MemoryImage TwainTestSession::TransferByStrips(std::uint32_t bufferSize, const TW_IMAGEINFO& info,
                                                                 std::size_t bytesPerRow) {
  MemoryImage image;
  // A negative ImageLength gives an empty image instead of a huge allocation.
  const int height = info.ImageLength > 0 ? info.ImageLength : 0;
  image.pixels.assign(static_cast<std::size_t>(height) * bytesPerRow, 0);
  TW_HANDLE buffer = platform::GlobalAlloc(platform::GHND, bufferSize);
  // The one application-owned buffer is reused for each strip. The guard stops a source that never
  // returns TWRC_XFERDONE after 100000 calls.
  for (int guard = 0; guard < 100000; ++guard) {
    TW_IMAGEMEMXFER strip{};
    strip.Compression = TWON_DONTCARE16;
    // The DONTCARE markers mean any field the source leaves unset shows in the recorded strip.
    strip.BytesPerRow = strip.Columns = strip.Rows = strip.XOffset = strip.YOffset = strip.BytesWritten =
        TWON_DONTCARE32;
    strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_HANDLE, bufferSize, buffer};
    const TW_UINT16 rc = Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
    // Every return code is recorded, including the one that ends the loop, but a strip is stored
    // only on success or done.
    image.codes.push_back(rc);
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
    image.strips.push_back(strip);
    const auto* data = static_cast<const std::uint8_t*>(platform::GlobalLock(buffer));
    for (std::uint32_t r = 0; r < strip.Rows; ++r) {
      const std::size_t row = strip.YOffset + r;
      // Rows are placed by YOffset. With bytesPerRow 300, YOffset 10 and Rows 4, they fill bytes
      // 3000 to 4199. Rows out of range, or strips whose BytesPerRow differs from bytesPerRow,
      // leave those pixels zero.
      if (row < static_cast<std::size_t>(height) && strip.BytesPerRow == bytesPerRow)
        std::memcpy(&image.pixels[row * bytesPerRow], data + r * strip.BytesPerRow, bytesPerRow);
    }
    platform::GlobalUnlock(buffer);
    if (rc == TWRC_XFERDONE) break;
  }
  platform::GlobalFree(buffer);
  return image;
}

TW_UINT16 TwainTestSession::EndTransfer(TW_UINT16& count) {
  // Count starts as a non-zero marker, so a source that never writes Count passes that marker out
  // instead of 0.
  TW_PENDINGXFERS pending{0xBEEF, 0};
  const TW_UINT16 rc = Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  count = pending.Count;
  return rc;
}

std::vector<std::string> ListSources(TwainTestSession& session) {
  std::vector<std::string> names;
  TW_IDENTITY identity{};
  for (TW_UINT16 rc = session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity); rc == TWRC_SUCCESS;
       rc = session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity)) {
    names.emplace_back(identity.ProductName);
    // Identity is cleared before each MSG_GETNEXT, so each name comes only from what the manager
    // writes.
    identity = TW_IDENTITY{};
  }
  return names;
}

}  // namespace drivertests
