/*
 * Test helpers that drive the WIA service library built in this tree. The library is loaded once
 * from the build's library folder, and its entry point is called to create a device manager.
 * Before that, the given configuration text is written to a shared temporary file, and
 * SCANBENCH_WIA_CONFIG is set to point at it. The other helpers take a manager, find and open
 * devices, walk child items, read and write properties through each item's property storage, and
 * run banded transfers into a recording callback. ParseDib then takes apart the pages that
 * callback collects.
 */
#include "WiaTestSupport.h"

#include "platform/Module.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include "support/BuildTree.h"

namespace drivertests {

using namespace wia;

namespace {

// Loaded once and kept: objects of the service may outlive any one test's manager.
WiaServiceCreateDeviceManagerFn Entry() {
  static platform::Module module =
      platform::Module::Load(std::string(test_support::LibDir()) + "/" + kWiaServiceLibraryName);
  return module.Entry<WiaServiceCreateDeviceManagerFn>(kWiaServiceEntryPoint);
}

const std::filesystem::path& ConfigFile() {
  // A single folder and file serve every test in the process, and each CreateWiaManager call
  // overwrites the file.
  static const test_support::TempFolder folder("scanbench-wia");
  static const std::filesystem::path file = folder.Path() / "wia-service.conf";
  return file;
}

}  // namespace

WiaPtr<IWiaDevMgr> CreateWiaManager(const std::string& config) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the variable points at it and before the entry point runs.
  std::ofstream(ConfigFile()) << config;
  setenv("SCANBENCH_WIA_CONFIG", ConfigFile().c_str(), 1);
  WiaPtr<IWiaDevMgr> manager;
  const auto entry = Entry();
  // EXPECT rather than ASSERT lets the function go on and return an empty manager instead of
  // leaving the test early.
  EXPECT_NE(entry, nullptr);
  if (entry != nullptr) {
    EXPECT_EQ(entry(manager.Receive()), S_OK);
  }
  return manager;
}

std::vector<WiaDeviceInfo> EnumerateWiaDevices(IWiaDevMgr& manager) {
  std::vector<WiaDeviceInfo> devices;
  WiaPtr<IEnumWIA_DEV_INFO> list;
  if (manager.EnumDeviceInfo(WIA_DEVINFO_ENUM_LOCAL, list.Receive()) != S_OK) return devices;
  for (;;) {
    WiaPtr<IWiaPropertyStorage> info;
    ULONG fetched = 0;
    // S_FALSE, any error, or a fetch count other than one ends the enumeration, which keeps the
    // devices gathered so far.
    if (list->Next(1, info.Receive(), &fetched) != S_OK || fetched != 1) break;
    const PROPID ids[] = {WIA_DIP_DEV_ID,    WIA_DIP_DEV_NAME,    WIA_DIP_DEV_TYPE,      WIA_DIP_VEND_DESC,
                          WIA_DIP_PORT_NAME, WIA_DIP_SERVER_NAME, WIA_DIP_DRIVER_VERSION};
    PROPSPEC names[7];
    PROPVARIANT values[7];
    for (int i = 0; i < 7; ++i) names[i] = PROPSPEC::Id(ids[i]);
    EXPECT_EQ(info->ReadMultiple(7, names, values), S_OK);
    auto text = [&](int i) { return values[i].AsText() ? *values[i].AsText() : std::string("<not text>"); };
    // Each value index matches its position in ids. Index 2, the device type, is skipped here
    // because it is read as an integer, and it becomes -1 when it is not one.
    WiaDeviceInfo device{text(0), text(1), text(3), text(4), text(5), text(6), 0};
    device.type = values[2].AsInteger() ? static_cast<LONG>(*values[2].AsInteger()) : -1;
    devices.push_back(device);
  }
  return devices;
}

WiaPtr<IWiaItem> ConnectWiaDevice(IWiaDevMgr& manager, const std::string& name) {
  WiaPtr<IWiaItem> root;
  for (const auto& device : EnumerateWiaDevices(manager)) {
    if (device.name != name) continue;
    // Only the first device whose name matches is opened. If CreateDevice fails, root is returned
    // as CreateDevice left it.
    EXPECT_EQ(manager.CreateDevice(device.id, root.Receive()), S_OK);
    return root;
  }
  ADD_FAILURE() << "no WIA device named " << name;
  return root;
}

std::vector<WiaPtr<IWiaItem>> ChildrenOf(IWiaItem& item) {
  std::vector<WiaPtr<IWiaItem>> children;
  WiaPtr<IEnumWiaItem> list;
  if (item.EnumChildItems(list.Receive()) != S_OK) return children;
  for (;;) {
    WiaPtr<IWiaItem> child;
    if (list->Next(1, child.Receive(), nullptr) != S_OK) break;
    children.push_back(child);
  }
  return children;
}

PROPVARIANT ReadProperty(IWiaItem& item, PROPID id) {
  auto storage = wia::QueryAs<IWiaPropertyStorage>(&item);
  PROPVARIANT value;
  // Returns a default PROPVARIANT when there is no property storage. The ReadMultiple status is
  // ignored, so a failed read returns whatever value holds.
  if (!storage) return value;
  const PROPSPEC which = PROPSPEC::Id(id);
  storage->ReadMultiple(1, &which, &value);
  return value;
}

std::int64_t ReadInteger(IWiaItem& item, PROPID id) {
  const PROPVARIANT value = ReadProperty(item, id);
  // A property that really holds -1 cannot be told apart from a missing one.
  return value.AsInteger() ? *value.AsInteger() : -1;
}

std::string ReadText(IWiaItem& item, PROPID id) {
  const PROPVARIANT value = ReadProperty(item, id);
  return value.AsText() ? *value.AsText() : std::string();
}

HRESULT WriteProperty(IWiaItem& item, PROPID id, const PROPVARIANT& value) {
  auto storage = wia::QueryAs<IWiaPropertyStorage>(&item);
  if (!storage) return E_NOINTERFACE;
  const PROPSPEC which = PROPSPEC::Id(id);
  return storage->WriteMultiple(1, &which, &value, 2);
}

HRESULT WriteInteger(IWiaItem& item, PROPID id, std::int64_t value) {
  return WriteProperty(item, id, PROPVARIANT::Integer(value));
}

WiaAttributes ReadAttributes(IWiaItem& item, PROPID id) {
  WiaAttributes attributes;
  auto storage = wia::QueryAs<IWiaPropertyStorage>(&item);
  if (!storage) return attributes;
  const PROPSPEC which = PROPSPEC::Id(id);
  // The call's status is ignored, so on failure flags may stay 0.
  storage->GetPropertyAttributes(1, &which, &attributes.flags, &attributes.values);
  return attributes;
}

HRESULT RecordingDataCallback::BandedDataCallback(LONG message, LONG status, LONG percent, LONG offset, LONG length,
                                                  LONG /*reserved*/, LONG /*resLength*/, BYTE* buffer) {
  // Every message is recorded before it is handled, including the band that is answered with
  // S_FALSE.
  messages.push_back(Message{message, status, percent, offset, length});
  switch (message) {
    case IT_MSG_DATA_HEADER:
      EXPECT_EQ(length, static_cast<LONG>(sizeof header));
      std::memcpy(&header, buffer, sizeof header);
      break;
    case IT_MSG_DATA:
      // pages starts with one empty page, so data that arrives before any IT_MSG_NEW_PAGE lands
      // there. With 1000-byte bands, the expected offsets are 0, 1000, 2000.
      EXPECT_EQ(static_cast<std::size_t>(offset), pages.back().size()) << "bands arrive in order";
      pages.back().insert(pages.back().end(), buffer, buffer + length);
      // The band is appended before the stop. For example, stopAtPercent 50 stops the transfer at
      // the first band reporting 50 % or more, and a value of -1 never stops it.
      if (stopAtPercent >= 0 && percent >= stopAtPercent) return S_FALSE;
      break;
    case IT_MSG_NEW_PAGE:
      pages.emplace_back();
      break;
    case IT_MSG_TERMINATION:
      terminated = true;
      break;
    default:
      break;
  }
  return S_OK;
}

WiaTransfer TransferItem(IWiaItem& item, int stopAtPercent, ULONG bufferSize) {
  WiaTransfer transfer;
  // The callback is created before the interface check, so the returned transfer always has one,
  // while result stays E_FAIL when the item has no data transfer.
  transfer.callback = MakeWia<RecordingDataCallback>();
  transfer.callback->stopAtPercent = stopAtPercent;
  auto data = wia::QueryAs<IWiaDataTransfer>(&item);
  if (!data) {
    ADD_FAILURE() << "the item has no data transfer";
    return transfer;
  }
  WIA_DATA_TRANSFER_INFO info;
  info.ulBufferSize = bufferSize;
  transfer.result = data->idtGetBandedData(&info, transfer.callback.Get());
  return transfer;
}

HRESULT RecordingEventCallback::ImageEventCallback(const GUID& event, const std::string& /*description*/,
                                                   const std::string& deviceId,
                                                   const std::string& /*deviceDescription*/, DWORD /*deviceType*/,
                                                   const std::string& fullItemName, ULONG* /*eventType*/,
                                                   ULONG /*reserved*/) {
  events.push_back(Event{event, deviceId, fullItemName});
  return S_OK;
}

namespace {
std::int32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::int32_t v = 0;
  // The copy reads four bytes in host byte order at any alignment. Callers must keep at + 4 within
  // the page.
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
}  // namespace

DecodedDib ParseDib(const std::vector<std::uint8_t>& page, bool fileHeader) {
  DecodedDib dib;
  // A BMP file has a 14-byte file header in front of the 40-byte BITMAPINFOHEADER.
  const std::size_t base = fileHeader ? 14 : 0;
  if (page.size() < base + 40) {
    ADD_FAILURE() << "a page of " << page.size() << " bytes holds no bitmap header";
    return dib;
  }
  if (fileHeader) {
    EXPECT_TRUE(page[0] == 'B' && page[1] == 'M');
  }
  EXPECT_EQ(Get32(page, base), 40);
  dib.width = Get32(page, base + 4);
  dib.height = Get32(page, base + 8);
  // The bit count is a little-endian 16-bit field.
  dib.bitsPerPixel = page[base + 14] | page[base + 15] << 8;
  const std::size_t paletteEntries = static_cast<std::size_t>(Get32(page, base + 32));
  // Each palette entry takes four bytes, so a bitmap with 256 colours has its pixels at base + 40
  // + 1024.
  dib.pixelOffset = base + 40 + paletteEntries * 4;
  if (fileHeader) {
    EXPECT_EQ(static_cast<std::size_t>(Get32(page, 10)), dib.pixelOffset);
  }
  // Rows are padded to whole 32-bit words. For example, a width of 100 at 24 bits gives (2400 +
  // 31) / 32 = 75 words, which is 300 bytes.
  dib.stride = ((static_cast<std::size_t>(dib.width) * dib.bitsPerPixel + 31) / 32) * 4;
  // The page must end exactly after the last row, with no trailing bytes.
  EXPECT_EQ(page.size(), dib.pixelOffset + dib.stride * static_cast<std::size_t>(std::abs(dib.height)));
  return dib;
}

std::vector<std::uint8_t> DecodedDib::Row(const std::vector<std::uint8_t>& page, int y) const {
  const int rows = std::abs(height);
  // A bottom-up bitmap stores its top row last, so y = 0 with a height of 100 reads stored row 99.
  const int stored = height < 0 ? y : rows - 1 - y;
  const auto* start = page.data() + pixelOffset + static_cast<std::size_t>(stored) * stride;
  // For example, a width of 100 at 1 bit per pixel gives 13 bytes out of a 16-byte stride.
  return std::vector<std::uint8_t>(start, start + (static_cast<std::size_t>(width) * bitsPerPixel + 7) / 8);
}

}  // namespace drivertests
