/*
 * Implements a manager and its single source behind one DSM_Entry. Calls without a destination
 * reach ManagerCall, callback registration is handled apart, and everything else goes to
 * SourceCall. State is split between Control, which the test sets and reads through
 * WgDouble_Control, and a Session holding the open source, the registered callback, the pending
 * transfer and the condition code. Every entry takes a recursive mutex, because callbacks made
 * from inside MSG_ENABLEDS may call back in. Blocks handed out by the allocator that
 * DAT_ENTRYPOINT exposes are tracked in Control::live, and handles from anywhere else are counted
 * as foreign.
 */
#include "WgConventionControl.h"

#include "platform/GlobalMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using wgdouble::Control;
using wgdouble::Notify;

// Function-local statics give one Control and, below, one Session for the library's lifetime,
// shared by both exported functions.
Control& TheControl() {
  static Control control;
  return control;
}

// Calls into the double may come from the source's own thread.
std::recursive_mutex& Lock() {
  // Recursive, so an application callback invoked from inside MSG_ENABLEDS can call DSM_Entry
  // again on the same thread without blocking on itself.
  static std::recursive_mutex mutex;
  return mutex;
}

// The one source's Id; DSM_Entry refuses any destination carrying another Id.
constexpr TW_UINT32 kSourceId = 501;
constexpr const char* kSourceName = "WG Convention Scanner";

// ---- the manager's memory: plain calloc, the lock hands back the pointer ---------------------

TW_HANDLE MemAllocate(TW_UINT32 size) {
  // With sizedMemory the block comes from the platform allocator; otherwise calloc zero-fills size
  // bytes. Either way a non-null block is recorded in live, so MemFree and Ours can recognise it.
  std::lock_guard lock(Lock());
  Control& c = TheControl();
  void* block = c.sizedMemory ? platform::GlobalAlloc(platform::GHND, size) : std::calloc(size, 1);
  if (block != nullptr) c.live.insert(block);
  return block;
}
void MemFree(TW_HANDLE handle) {
  std::lock_guard lock(Lock());
  Control& c = TheControl();
  if (handle == nullptr) return;
  // A handle not in live is counted as foreign and is not freed. Because the block leaves live on
  // its first free, a second free of the same block is also counted as foreign.
  if (c.live.erase(handle) == 0) {
    ++c.foreignHandles;
    return;
  }
  if (c.sizedMemory) {
    platform::GlobalFree(handle);
  } else {
    std::free(handle);
  }
}
// The handle is the pointer itself, so locking returns it unchanged and unlocking does nothing.
TW_MEMREF MemLock(TW_HANDLE handle) { return handle; }
void MemUnlock(TW_HANDLE) {}

// A handle the application hands over must come from the manager's memory.
bool Ours(TW_HANDLE handle) {
  Control& c = TheControl();
  // Each check of a handle not in live adds to foreignHandles, so tests can count every such
  // handle.
  if (c.live.count(handle) != 0) return true;
  ++c.foreignHandles;
  return false;
}

TW_HANDLE NewBlock(const void* bytes, std::size_t size) {
  // Copies size bytes into a fresh block from the manager's allocator, so the block is listed in
  // live.
  TW_HANDLE block = MemAllocate(static_cast<TW_UINT32>(size));
  std::memcpy(block, bytes, size);
  return block;
}

// ---- state ---------------------------------------------------------------------------------

struct Session {
  TW_UINT32 appId = 0;
  bool sourceOpen = false;
  TW_IDENTITY app{};
  TW_MEMREF callback = nullptr;
  bool announced = false;  // the transfer was reported
  // Transfers left: set to 1 on enable and cleared by DAT_PENDINGXFERS.
  int pending = 0;
  // The first page row that the next memory strip writes.
  TW_UINT32 nextRow = 0;
  // What the next DAT_STATUS reports; manager and source failures both write it.
  TW_UINT16 condition = TWCC_SUCCESS;
  // The thread of the CallbackThread notification, joined before re-enabling, disabling or
  // closing.
  std::thread notifier;
};

Session& TheSession() {
  static Session session;
  return session;
}

// Built fresh on each call with Id kSourceId, the source's name and DF_DS2 among the supported
// groups.
TW_IDENTITY SourceIdentity() {
  TW_IDENTITY id{};
  id.Id = kSourceId;
  id.Version.MajorNum = 2;
  std::strncpy(id.Version.Info, "2.1 double", sizeof(id.Version.Info) - 1);
  id.ProtocolMajor = 2;
  id.ProtocolMinor = 4;
  id.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
  std::strncpy(id.Manufacturer, "Convention", sizeof(id.Manufacturer) - 1);
  std::strncpy(id.ProductFamily, "Double", sizeof(id.ProductFamily) - 1);
  std::strncpy(id.ProductName, kSourceName, sizeof(id.ProductName) - 1);
  return id;
}

// Records the unknown triplet in Control::refused and sets TWCC_BADPROTOCOL for the next status
// read.
TW_UINT16 Refuse(TW_UINT16 dat, TW_UINT16 msg) {
  TheControl().refused.emplace_back(dat, msg);
  TheSession().condition = TWCC_BADPROTOCOL;
  return TWRC_FAILURE;
}

TW_UINT16 Fail(TW_UINT16 condition) {
  TheSession().condition = condition;
  return TWRC_FAILURE;
}

// The source's notification: DAT_NULL to the manager, which calls the application back.
void Notify(TW_UINT16 msg) {
  Session& s = TheSession();
  // With no registered callback the notification is dropped.
  if (s.callback == nullptr) return;
  TW_IDENTITY source = SourceIdentity();
  // Goes straight to the application's callback, with the source as origin and the stored
  // application identity as destination.
  reinterpret_cast<TWAINCALLBACKPROC>(s.callback)(&source, &s.app, DG_CONTROL, DAT_NULL, msg, nullptr);
}

void JoinNotifier() {
  Session& s = TheSession();
  // Waits for a notifier thread still running; move-assigning a new thread over a joinable one
  // would call std::terminate.
  if (s.notifier.joinable()) s.notifier.join();
}

// ---- the page ------------------------------------------------------------------------------

int Channels() { return TheControl().pixelType == TWPT_RGB ? 3 : 1; }

// Builds row y with Channels() samples per pixel interleaved. Example: resolution 150 in RGB gives
// 150 pixels and 450 bytes.
std::vector<std::uint8_t> PageRow(int y) {
  const Control& c = TheControl();
  const int width = wgdouble::PageWidth(c.resolution);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width * Channels()));
  for (int x = 0; x < width; ++x)
    for (int ch = 0; ch < Channels(); ++ch)
      row[static_cast<std::size_t>(x * Channels() + ch)] = wgdouble::PageSample(x, y, ch);
  return row;
}

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  // Little-endian, low byte first, matching the II byte order the TIFF declares.
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A little-endian, uncompressed TIFF of the page in one strip.
std::vector<std::uint8_t> PageTiff() {
  const Control& c = TheControl();
  const auto width = static_cast<std::uint32_t>(wgdouble::PageWidth(c.resolution));
  const auto height = static_cast<std::uint32_t>(wgdouble::PageHeight(c.resolution));
  const std::uint32_t channels = static_cast<std::uint32_t>(Channels());
  const std::uint32_t pixelBytes = width * height * channels;
  // kEntries must equal the eleven entry calls below. The layout is an 8-byte header, then the
  // directory at 8 with a 2-byte count, 12-byte entries and a zero 4-byte next offset; extra then
  // holds three 16-bit bit counts and two rationals, and the pixels follow. Example: extra =
  // 8+2+132+4 = 146 and pixels = 146+6+16 = 168; at resolution 100 in RGB the page is 100×50×3 =
  // 15000 bytes, 15168 in all.
  constexpr std::uint16_t kEntries = 11;
  const std::uint32_t directory = 8;
  const std::uint32_t extra = directory + 2 + kEntries * 12 + 4;  // bits (6 bytes), then 2 rationals
  const std::uint32_t pixels = extra + 6 + 16;
  std::vector<std::uint8_t> b(pixels + pixelBytes, 0);
  b[0] = 'I';
  b[1] = 'I';
  Put16(b, 2, 42);
  Put32(b, 4, directory);
  Put16(b, directory, kEntries);
  std::size_t at = directory + 2;
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    Put16(b, at, tag);
    Put16(b, at + 2, type);
    Put32(b, at + 4, count);
    // A single 16-bit value sits in the first two bytes of the four-byte value field; every other
    // entry stores a 32-bit value or offset.
    if (type == 3 && count == 1) {
      Put16(b, at + 8, static_cast<std::uint16_t>(value));
    } else {
      Put32(b, at + 8, value);
    }
    at += 12;
  };
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  // Three 16-bit counts do not fit the value field, so that entry points at extra; a single grey
  // count is stored inline.
  if (channels == 3) {
    entry(258, 3, 3, extra);
  } else {
    entry(258, 3, 1, 8);
  }
  entry(259, 3, 1, 1);
  entry(262, 3, 1, channels == 3 ? 2 : 1);
  // The offsets written here must match the writes below: pixels starts the sample data, and
  // extra+6 and extra+14 hold the two rationals, each the resolution over 1.
  entry(273, 4, 1, pixels);
  entry(277, 3, 1, channels);
  entry(278, 4, 1, height);
  entry(279, 4, 1, pixelBytes);
  entry(282, 5, 1, extra + 6);
  entry(283, 5, 1, extra + 14);
  Put16(b, extra, 8);
  Put16(b, extra + 2, 8);
  Put16(b, extra + 4, 8);
  Put32(b, extra + 6, static_cast<std::uint32_t>(c.resolution));
  Put32(b, extra + 10, 1);
  Put32(b, extra + 14, static_cast<std::uint32_t>(c.resolution));
  Put32(b, extra + 18, 1);
  // Rows go top to bottom, each width×channels bytes with no padding.
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto row = PageRow(static_cast<int>(y));
    std::memcpy(b.data() + pixels + y * width * channels, row.data(), row.size());
  }
  return b;
}

// ---- capabilities -----------------------------------------------------------------------------

TW_HANDLE OneValue(TW_UINT16 itemType, TW_UINT32 item) {
  // A one-value container in a new block from the manager's allocator.
  const TW_ONEVALUE one{itemType, item};
  return NewBlock(&one, sizeof(one));
}

// Writes the enumeration header, then each item as the first itemSize bytes of its TW_UINT32. A
// nonzero claimed replaces NumItems while only items.size() items are written; for example,
// claimed 10 with the three resolutions gives NumItems 10 over a block sized for three.
TW_HANDLE Enumeration(TW_UINT16 itemType, const std::vector<TW_UINT32>& items, std::size_t itemSize, TW_UINT32 current,
                      TW_UINT32 claimed) {
  std::vector<std::uint8_t> bytes(offsetof(TW_ENUMERATION, ItemList) + items.size() * itemSize, 0);
  TW_ENUMERATION head{};
  head.ItemType = itemType;
  head.NumItems = claimed != 0 ? claimed : static_cast<TW_UINT32>(items.size());
  head.CurrentIndex = current;
  std::memcpy(bytes.data(), &head, offsetof(TW_ENUMERATION, ItemList));
  for (std::size_t i = 0; i < items.size(); ++i)
    std::memcpy(bytes.data() + offsetof(TW_ENUMERATION, ItemList) + i * itemSize, &items[i], itemSize);
  return NewBlock(bytes.data(), bytes.size());
}

// Packs the FIX32 form of value into the TW_UINT32 item that the enumeration stores.
TW_UINT32 Fix32Item(double value) { return Fix32ToItem(ToFix32(value)); }

// The item a set sends, from a one-value or the current item of an enumeration.
bool SetItem(const TW_CAPABILITY& cap, std::size_t itemSize, TW_UINT32& item) {
  // A container not from the manager's memory is rejected, and counted as foreign, before any
  // read.
  if (!Ours(cap.hContainer)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(MemLock(cap.hContainer));
  item = 0;
  if (cap.ConType == TWON_ONEVALUE) {
    std::memcpy(&item, bytes + offsetof(TW_ONEVALUE, Item), sizeof(item));
    return true;
  }
  if (cap.ConType == TWON_ENUMERATION) {
    TW_ENUMERATION head{};
    std::memcpy(&head, bytes, offsetof(TW_ENUMERATION, ItemList));
    // An out-of-range CurrentIndex fails instead of reading past the items.
    if (head.CurrentIndex >= head.NumItems) return false;
    std::memcpy(&item, bytes + offsetof(TW_ENUMERATION, ItemList) + head.CurrentIndex * itemSize, itemSize);
    return true;
  }
  return false;
}

// Only GET, GETCURRENT and SET are supported, and both gets answer alike.
TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY& cap) {
  Control& c = TheControl();
  if (msg != MSG_GET && msg != MSG_GETCURRENT && msg != MSG_SET) return Fail(TWCC_CAPBADOPERATION);
  const bool get = msg != MSG_SET;
  switch (cap.Cap) {
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
      // The list is fixed at 100, 150 and 200. The current index is where c.resolution matches, or
      // 0 when none does; resolution 150 gives CurrentIndex 1.
      const std::vector<double> values{100, 150, 200};
      if (get) {
        std::vector<TW_UINT32> items;
        TW_UINT32 current = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
          items.push_back(Fix32Item(values[i]));
          if (values[i] == c.resolution) current = static_cast<TW_UINT32>(i);
        }
        cap.ConType = TWON_ENUMERATION;
        cap.hContainer = Enumeration(TWTY_FIX32, items, sizeof(TW_FIX32), current, c.resolutionItemsClaimed);
        return TWRC_SUCCESS;
      }
      TW_UINT32 item = 0;
      if (!SetItem(cap, sizeof(TW_FIX32), item)) return Fail(TWCC_BADVALUE);
      const double value = FromFix32(ItemToFix32(item));
      // A set must hit a listed value exactly; 120, say, fails with TWCC_BADVALUE and leaves the
      // resolution unchanged.
      if (std::find(values.begin(), values.end(), value) == values.end()) return Fail(TWCC_BADVALUE);
      c.resolution = value;
      return TWRC_SUCCESS;
    }
    case ICAP_PIXELTYPE:
      if (get) {
        cap.ConType = TWON_ENUMERATION;
        // The comparison becomes the current index, 1 for RGB and 0 for grey, matching the item
        // order.
        cap.hContainer = Enumeration(TWTY_UINT16, {TWPT_GRAY, TWPT_RGB}, sizeof(TW_UINT16), c.pixelType == TWPT_RGB, 0);
        return TWRC_SUCCESS;
      } else {
        TW_UINT32 item = 0;
        if (!SetItem(cap, sizeof(TW_UINT16), item) || (item != TWPT_GRAY && item != TWPT_RGB))
          return Fail(TWCC_BADVALUE);
        c.pixelType = static_cast<TW_UINT16>(item);
        return TWRC_SUCCESS;
      }
    case ICAP_XFERMECH:
      if (get) {
        cap.ConType = TWON_ENUMERATION;
        cap.hContainer =
            Enumeration(TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, sizeof(TW_UINT16), c.xferMech == TWSX_MEMORY, 0);
        return TWRC_SUCCESS;
      } else {
        TW_UINT32 item = 0;
        if (!SetItem(cap, sizeof(TW_UINT16), item) || (item != TWSX_NATIVE && item != TWSX_MEMORY))
          return Fail(TWCC_BADVALUE);
        c.xferMech = static_cast<TW_UINT16>(item);
        return TWRC_SUCCESS;
      }
    case ICAP_BITDEPTH:
    case ICAP_UNITS:
    case ICAP_PIXELFLAVOR:
    case ICAP_COMPRESSION: {
      // All four answer a fixed one-value, 8 for bit depth and 0 for the rest; a set succeeds only
      // when it repeats that value.
      const TW_UINT32 value = cap.Cap == ICAP_BITDEPTH ? 8 : 0;
      if (get) {
        cap.ConType = TWON_ONEVALUE;
        cap.hContainer = OneValue(TWTY_UINT16, value);
        return TWRC_SUCCESS;
      }
      TW_UINT32 item = 0;
      if (!SetItem(cap, sizeof(TW_UINT16), item) || item != value) return Fail(TWCC_BADVALUE);
      return TWRC_SUCCESS;
    }
    default:
      return Fail(TWCC_CAPUNSUPPORTED);
  }
}

// ---- transfers --------------------------------------------------------------------------------

void ImageInfo(TW_IMAGEINFO& info) {
  const Control& c = TheControl();
  // Cleared first so that unset fields are zero; BitsPerSample is filled for as many entries as
  // there are channels.
  info = TW_IMAGEINFO{};
  info.XResolution = ToFix32(c.resolution);
  info.YResolution = ToFix32(c.resolution);
  info.ImageWidth = wgdouble::PageWidth(c.resolution);
  info.ImageLength = wgdouble::PageHeight(c.resolution);
  info.SamplesPerPixel = static_cast<TW_INT16>(Channels());
  for (int i = 0; i < Channels(); ++i) info.BitsPerSample[i] = 8;
  info.BitsPerPixel = static_cast<TW_INT16>(8 * Channels());
  info.PixelType = static_cast<TW_INT16>(c.pixelType);
  info.Compression = TWCP_NONE;
}

// Writes as many whole rows as the buffer holds, starting at nextRow, then advances nextRow, and
// the last strip returns TWRC_XFERDONE. Example: resolution 100 in RGB gives 300-byte rows and 50
// rows, so a 4800-byte buffer takes 16 rows three times, then the final 2 with XFERDONE.
TW_UINT16 Strip(TW_IMAGEMEMXFER& xfer) {
  Session& s = TheSession();
  const Control& c = TheControl();
  const int width = wgdouble::PageWidth(c.resolution);
  const int height = wgdouble::PageHeight(c.resolution);
  const TW_UINT32 rowBytes = static_cast<TW_UINT32>(width * Channels());
  void* memory = xfer.Memory.TheMem;
  // A TWMF_HANDLE buffer must be a manager block; a pointer buffer is used as given.
  if ((xfer.Memory.Flags & TWMF_HANDLE) != 0) {
    if (!Ours(memory)) return Fail(TWCC_BADVALUE);
    memory = MemLock(memory);
  }
  const TW_UINT32 rows = std::min<TW_UINT32>(xfer.Memory.Length / rowBytes, static_cast<TW_UINT32>(height) - s.nextRow);
  // A null buffer, a buffer smaller than one row or no rows left all fail with TWCC_BADVALUE.
  if (memory == nullptr || rows == 0) return Fail(TWCC_BADVALUE);
  for (TW_UINT32 r = 0; r < rows; ++r) {
    const auto row = PageRow(static_cast<int>(s.nextRow + r));
    std::memcpy(static_cast<std::uint8_t*>(memory) + r * rowBytes, row.data(), row.size());
  }
  xfer.Compression = TWCP_NONE;
  xfer.BytesPerRow = rowBytes;
  xfer.Columns = static_cast<TW_UINT32>(width);
  xfer.Rows = rows;
  xfer.XOffset = 0;
  xfer.YOffset = s.nextRow;
  xfer.BytesWritten = rows * rowBytes;
  s.nextRow += rows;
  return s.nextRow >= static_cast<TW_UINT32>(height) ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 Native(TW_HANDLE& handle) {
  const Control& c = TheControl();
  // A nonempty nativeImage replaces the generated TIFF byte for byte.
  const std::vector<std::uint8_t> image = c.nativeImage.empty() ? PageTiff() : c.nativeImage;
  // The image goes into a manager block, so it leaves live only once the application frees it
  // through MemFree.
  handle = NewBlock(image.data(), image.size());
  return TWRC_XFERDONE;
}

// Arms one pending transfer from row 0, then announces it as Control::notify says. In ProcessEvent
// mode nothing is announced here; the next MSG_PROCESSEVENT does it.
void Enable() {
  Session& s = TheSession();
  const Control& c = TheControl();
  s.announced = false;
  s.pending = 1;
  s.nextRow = 0;
  // An earlier notifier thread is joined before s.notifier can be replaced.
  JoinNotifier();
  if (c.notify == Notify::CallbackInEnable) {
    s.announced = true;
    Notify(MSG_XFERREADY);
  } else if (c.notify == Notify::CallbackThread) {
    s.announced = true;
    // The thread takes what it needs along: it must not wait for the lock the application's
    // call into the double holds.
    TW_IDENTITY app = s.app;
    const auto callback = reinterpret_cast<TWAINCALLBACKPROC>(s.callback);
    // With no callback registered, thread mode marks the transfer announced yet sends nothing.
    if (callback == nullptr) return;
    // The thread captures callback and app by value, so it never reads Session while the caller
    // still holds the lock.
    s.notifier = std::thread([callback, app]() mutable {
      TW_IDENTITY source = SourceIdentity();
      callback(&source, &app, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr);
    });
  }
}

TW_UINT16 SourceCall(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  Session& s = TheSession();
  Control& c = TheControl();
  // Status reads and clears the one condition that manager and source share, so the latest failure
  // of either is the one reported.
  if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) {
    *static_cast<TW_STATUS*>(data) = TW_STATUS{s.condition, 0};
    s.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_CAPABILITY) return Capability(msg, *static_cast<TW_CAPABILITY*>(data));
  if (dg == DG_CONTROL && dat == DAT_USERINTERFACE && (msg == MSG_ENABLEDS || msg == MSG_DISABLEDS)) {
    if (msg == MSG_ENABLEDS) {
      Enable();
    } else {
      // Disabling only waits for the notifier thread; pending and announced keep their values.
      JoinNotifier();
    }
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT) {
    auto* event = static_cast<TW_EVENT*>(data);
    // Only ProcessEvent mode announces through events, once per enable; every other event answers
    // MSG_NULL.
    if (c.notify == Notify::ProcessEvent && s.pending > 0 && !s.announced) {
      s.announced = true;
      event->TWMessage = MSG_XFERREADY;
      return TWRC_DSEVENT;
    }
    event->TWMessage = MSG_NULL;
    return TWRC_NOTDSEVENT;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGEINFO && msg == MSG_GET) {
    ImageInfo(*static_cast<TW_IMAGEINFO*>(data));
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGELAYOUT && (msg == MSG_GET || msg == MSG_SET)) {
    auto* layout = static_cast<TW_IMAGELAYOUT*>(data);
    // GET reports a frame of one inch by half an inch from the origin; SET is accepted and
    // ignored.
    if (msg == MSG_GET) {
      *layout = TW_IMAGELAYOUT{};
      layout->Frame.Right = ToFix32(1.0);
      layout->Frame.Bottom = ToFix32(0.5);
    }
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_SETUPMEMXFER && msg == MSG_GET) {
    const TW_UINT32 rowBytes = static_cast<TW_UINT32>(wgdouble::PageWidth(c.resolution) * Channels());
    *static_cast<TW_SETUPMEMXFER*>(data) = TW_SETUPMEMXFER{rowBytes, rowBytes * 64, rowBytes * 8};
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGEMEMXFER && msg == MSG_GET) {
    // Each transfer must match the mechanism last set through ICAP_XFERMECH; otherwise it fails
    // with TWCC_SEQERROR.
    if (c.xferMech != TWSX_MEMORY) return Fail(TWCC_SEQERROR);
    return Strip(*static_cast<TW_IMAGEMEMXFER*>(data));
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGENATIVEXFER && msg == MSG_GET) {
    if (c.xferMech != TWSX_NATIVE) return Fail(TWCC_SEQERROR);
    return Native(*static_cast<TW_HANDLE*>(data));
  }
  if (dg == DG_CONTROL && dat == DAT_PENDINGXFERS && (msg == MSG_ENDXFER || msg == MSG_RESET)) {
    // ENDXFER and RESET both clear every pending transfer, since at most one is ever armed.
    s.pending = 0;
    static_cast<TW_PENDINGXFERS*>(data)->Count = 0;
    return TWRC_SUCCESS;
  }
  return Refuse(dat, msg);
}

// ---- the manager ------------------------------------------------------------------------------

TW_UINT16 ManagerCall(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  Session& s = TheSession();
  Control& c = TheControl();
  if (dat == DAT_PARENT && msg == MSG_OPENDSM) {
    // Every application gets Id 42, and DF_DSM2 is added only for one declaring DF_APP2. A copy of
    // the result is kept as the destination of later callbacks.
    s.appId = 42;
    origin->Id = s.appId;
    c.appDeclaredTwain2 = (TW_UINT32{origin->SupportedGroups} & DF_APP2) != 0;
    if (c.appDeclaredTwain2) origin->SupportedGroups = origin->SupportedGroups | DF_DSM2;
    s.app = *origin;
    return TWRC_SUCCESS;
  }
  // Closing the manager succeeds without touching the session.
  if (dat == DAT_PARENT && msg == MSG_CLOSEDSM) return TWRC_SUCCESS;
  if (dat == DAT_STATUS && msg == MSG_GET) {
    *static_cast<TW_STATUS*>(data) = TW_STATUS{s.condition, 0};
    s.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (dat == DAT_ENTRYPOINT && msg == MSG_GET) {
    // Only a TWAIN 2 application gets the manager's memory functions.
    if ((TW_UINT32{origin->SupportedGroups} & DF_APP2) == 0) return Fail(TWCC_BADPROTOCOL);
    *static_cast<TW_ENTRYPOINT*>(data) =
        TW_ENTRYPOINT{sizeof(TW_ENTRYPOINT), nullptr, &MemAllocate, &MemFree, &MemLock, &MemUnlock};
    c.entryPointGiven = true;
    return TWRC_SUCCESS;
  }
  if (dat != DAT_IDENTITY) return Refuse(dat, msg);
  auto* identity = static_cast<TW_IDENTITY*>(data);
  // A function-local static cursor: GETFIRST returns the one source, the next GETNEXT ends the
  // list, and a GETNEXT without a GETFIRST before it fails with TWCC_SEQERROR.
  static bool listed = false;
  switch (msg) {
    case MSG_GETFIRST:
      *identity = SourceIdentity();
      listed = true;
      return TWRC_SUCCESS;
    case MSG_GETNEXT:
      if (listed) {
        listed = false;
        return TWRC_ENDOFLIST;
      }
      return Fail(TWCC_SEQERROR);
    case MSG_GETDEFAULT:
      *identity = SourceIdentity();
      return TWRC_SUCCESS;
    case MSG_OPENDS:
      // Only one open at a time, so a second open fails with TWCC_MAXCONNECTIONS; a successful
      // open clears any callback left from a previous session.
      if (s.sourceOpen) return Fail(TWCC_MAXCONNECTIONS);
      *identity = SourceIdentity();
      s.sourceOpen = true;
      s.callback = nullptr;
      return TWRC_SUCCESS;
    case MSG_CLOSEDS:
      // Joining first means no notifier thread is still running once MSG_CLOSEDS returns.
      JoinNotifier();
      s.sourceOpen = false;
      s.callback = nullptr;
      return TWRC_SUCCESS;
    default:
      return Refuse(dat, msg);
  }
}

// Stores the application's callback, reading each of DAT_CALLBACK and DAT_CALLBACK2 through its
// own structure type, and records which one was used.
TW_UINT16 RegisterCallback(TW_UINT16 dat, TW_MEMREF data) {
  Session& s = TheSession();
  Control& c = TheControl();
  // A manager without callbacks: an answer, not a triplet it does not know.
  if (!c.offerCallback) return Fail(TWCC_BADPROTOCOL);
  if (c.onlyCallback2 && dat == DAT_CALLBACK) return Fail(TWCC_BADPROTOCOL);
  s.callback = dat == DAT_CALLBACK ? static_cast<TW_CALLBACK*>(data)->CallBackProc
                                   : static_cast<TW_CALLBACK2*>(data)->CallBackProc;
  c.callbackRegistered = dat;
  return TWRC_SUCCESS;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) wgdouble::Control* WgDouble_Control() {
  // A fresh test starts with a fresh source.
  return &TheControl();
}

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest,
                                                                      TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                                                      TW_MEMREF data) {
  // Held for the whole call, including any callbacks the source makes from inside it.
  std::lock_guard lock(Lock());
  Session& s = TheSession();
  // A null origin fails before any routing, and the next status read reports TWCC_BADVALUE.
  if (origin == nullptr) return Fail(TWCC_BADVALUE);
  if (dest == nullptr) return ManagerCall(origin, dat, msg, data);
  // A source triplet needs the double's Id and an open source; anything else fails with
  // TWCC_BADDEST.
  if (TW_UINT32{dest->Id} != kSourceId || !s.sourceOpen) return Fail(TWCC_BADDEST);
  // Callback registration is answered here, so SourceCall never sees those triplets.
  if (dg == DG_CONTROL && (dat == DAT_CALLBACK || dat == DAT_CALLBACK2) && msg == MSG_REGISTER_CALLBACK) {
    return RegisterCallback(dat, data);
  }
  return SourceCall(dg, dat, msg, data);
}
