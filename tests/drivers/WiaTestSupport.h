// What the WIA service tests share: the service library loaded as the engine loads it, a
// device manager over a configuration written into a temporary folder, property helpers, and
// recording callbacks for banded data and events.
#pragma once

#include "wia/interface/Wia.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace drivertests {

// A new device manager of the service built in this tree, configured by `config` (the file
// SCANBENCH_WIA_CONFIG names). Fails the test when the library or entry point is missing.
wia::WiaPtr<wia::IWiaDevMgr> CreateWiaManager(const std::string& config);

struct WiaDeviceInfo {
  std::string id, name, vendor, port, server, driverVersion;
  wia::LONG type = 0;
};
std::vector<WiaDeviceInfo> EnumerateWiaDevices(wia::IWiaDevMgr& manager);
// The root item of the device named `name`; empty (and a test failure) when there is none.
wia::WiaPtr<wia::IWiaItem> ConnectWiaDevice(wia::IWiaDevMgr& manager, const std::string& name);

std::vector<wia::WiaPtr<wia::IWiaItem>> ChildrenOf(wia::IWiaItem& item);
wia::PROPVARIANT ReadProperty(wia::IWiaItem& item, wia::PROPID id);
std::int64_t ReadInteger(wia::IWiaItem& item, wia::PROPID id);  // -1 when missing
std::string ReadText(wia::IWiaItem& item, wia::PROPID id);
wia::HRESULT WriteProperty(wia::IWiaItem& item, wia::PROPID id, const wia::PROPVARIANT& value);
wia::HRESULT WriteInteger(wia::IWiaItem& item, wia::PROPID id, std::int64_t value);
struct WiaAttributes {
  wia::ULONG flags = 0;
  wia::PROPVARIANT values;
};
WiaAttributes ReadAttributes(wia::IWiaItem& item, wia::PROPID id);

// Every message of a banded transfer, and the pages its data makes (split at IT_MSG_NEW_PAGE).
class RecordingDataCallback final : public wia::WiaObject<wia::IWiaDataCallback> {
 public:
  struct Message {
    wia::LONG message, status, percent, offset, length;
  };
  wia::HRESULT QueryInterface(const wia::IID& iid, void** object) override { return AnswerInterface(iid, object); }
  wia::HRESULT BandedDataCallback(wia::LONG message, wia::LONG status, wia::LONG percent, wia::LONG offset,
                                  wia::LONG length, wia::LONG reserved, wia::LONG resLength,
                                  wia::BYTE* buffer) override;

  // Answer S_FALSE to the first data band at or past this percentage (of its page).
  int stopAtPercent = -1;
  std::vector<Message> messages;
  wia::WIA_DATA_CALLBACK_HEADER header{};
  std::vector<std::vector<std::uint8_t>> pages{{}};
  bool terminated = false;
};

// The data of an item transferred with idtGetBandedData; `result` is its answer.
struct WiaTransfer {
  wia::HRESULT result = wia::E_FAIL;
  wia::WiaPtr<RecordingDataCallback> callback;
};
WiaTransfer TransferItem(wia::IWiaItem& item, int stopAtPercent = -1, wia::ULONG bufferSize = 0);

class RecordingEventCallback final : public wia::WiaObject<wia::IWiaEventCallback> {
 public:
  struct Event {
    wia::GUID event;
    std::string deviceId, fullItemName;
  };
  wia::HRESULT QueryInterface(const wia::IID& iid, void** object) override { return AnswerInterface(iid, object); }
  wia::HRESULT ImageEventCallback(const wia::GUID& event, const std::string& description, const std::string& deviceId,
                                  const std::string& deviceDescription, wia::DWORD deviceType,
                                  const std::string& fullItemName, wia::ULONG* eventType, wia::ULONG reserved) override;
  std::vector<Event> events;
};

// A bitmap page as the service sends it, taken apart.
struct DecodedDib {
  int width = 0, height = 0;  // height negative: top-down
  int bitsPerPixel = 0;
  std::size_t pixelOffset = 0;  // from the start of the page bytes
  std::size_t stride = 0;
  // The stored bytes of image row y (0 = top), without padding.
  std::vector<std::uint8_t> Row(const std::vector<std::uint8_t>& page, int y) const;
};
// Parses the header of a memory bitmap (no file header) or a BMP file; fails the test when it
// is not one.
DecodedDib ParseDib(const std::vector<std::uint8_t>& page, bool fileHeader);

}  // namespace drivertests
