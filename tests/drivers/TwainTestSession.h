// Drives our manager and the virtual scanner through DSM_Entry alone, as an application
// would: the manager is loaded from the build's library folder and pointed at a private
// folder holding VirtualScanner.ds, whose devices come from a configuration file written by
// the test. Helpers wrap the common triplets; every test still sees the raw return codes.
#pragma once

#include "platform/Module.h"
#include "platform/Window.h"
#include "twain/protocol/TwainProtocol.h"

#include <filesystem>
#include <string>
#include <vector>

namespace drivertests {

// A field of a packed protocol structure as a plain value. GoogleTest's macros bind their
// arguments to references, and a reference to a misaligned field is undefined behaviour.
template <typename T>
T Unpacked(T value) {
  return value;
}

// A value read back from a capability container.
struct CapValue {
  TW_UINT16 rc = TWRC_FAILURE;
  TW_UINT16 conType = 0;
  TW_UINT16 itemType = 0;
  std::vector<TW_UINT32> items;  // one-value: one item; range: min, max, step, default, current
  TW_UINT32 currentIndex = 0, defaultIndex = 0;
  std::string text;           // string one-values
  TW_UINT32 Current() const;  // the current value whatever the container
};

// A container built in global memory, owned until handed over or destroyed.
class Container {
 public:
  static Container OneValue(TW_UINT16 itemType, TW_UINT32 item);
  static Container Enumeration(TW_UINT16 itemType, const std::vector<TW_UINT32>& items, TW_UINT32 current,
                               TW_UINT32 numItemsOverride = 0);
  static Container Range(TW_UINT16 itemType, TW_UINT32 min, TW_UINT32 max, TW_UINT32 step, TW_UINT32 current);
  Container(Container&& other) noexcept;
  Container& operator=(Container&&) = delete;
  ~Container();
  TW_HANDLE handle() const { return handle_; }
  TW_UINT16 conType() const { return conType_; }

 private:
  Container(TW_HANDLE handle, TW_UINT16 conType) : handle_(handle), conType_(conType) {}
  TW_HANDLE handle_;
  TW_UINT16 conType_;
};

class TwainTestSession {
 public:
  // `config` is the text of the virtual scanner's configuration file.
  explicit TwainTestSession(const std::string& config);
  // Another source library instead of the virtual scanner: its file name in the build's
  // sources folder, or an absolute path.
  struct SourceFile {
    std::string name;
  };
  explicit TwainTestSession(const SourceFile& source);
  ~TwainTestSession();
  TwainTestSession(const TwainTestSession&) = delete;
  TwainTestSession& operator=(const TwainTestSession&) = delete;

  // Raw calls: to the manager (dest nullptr) or to the open source.
  TW_UINT16 Manager(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  TW_UINT16 Source(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  TW_UINT16 ManagerCondition();
  TW_UINT16 SourceCondition();

  void OpenManager();  // asserts success
  void CloseManager();
  TW_UINT16 OpenSource(const std::string& name);  // "" opens the default
  TW_UINT16 CloseSource();
  TW_UINT16 Enable(bool showUI, bool uiOnly = false);
  TW_UINT16 Disable();

  CapValue GetCap(TW_UINT16 cap, TW_UINT16 msg = MSG_GET);
  TW_UINT16 SetCap(TW_UINT16 cap, const Container& container);
  TW_UINT16 SetOne(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item);
  TW_UINT16 SetFrame(double left, double top, double right, double bottom);

  // Takes every wake-up message from the window's queue and hands it to the manager; returns
  // the notifications the source reported, in order.
  std::vector<TW_UINT16> PumpNotifications();
  // Number of wake-up messages waiting in the queue, without taking them.
  int CountWakeUps();

  // Brings an open source from state 4 to 6: enabled without UI, MSG_XFERREADY received.
  void EnableAndWaitForTransfer();
  // Memory transfer of one whole image with buffers of `bufferSize`; returns the strips'
  // codes and assembles the rows (BytesPerRow each) into `pixels`.
  struct MemoryImage {
    std::vector<TW_IMAGEMEMXFER> strips;
    std::vector<TW_UINT16> codes;
    std::vector<std::uint8_t> pixels;  // height x bytesPerRow, rows never sent stay 0
  };
  MemoryImage TransferByStrips(std::uint32_t bufferSize, const TW_IMAGEINFO& info, std::size_t bytesPerRow);
  TW_UINT16 EndTransfer(TW_UINT16& count);

  TW_IDENTITY& app() { return app_; }
  TW_IDENTITY& source() { return source_; }
  platform::HWND window() const { return window_; }
  const std::filesystem::path& folder() const { return folder_; }
  platform::Module& dsLibrary() { return ds_; }
  platform::Module& managerLibrary() { return dsm_; }

 private:
  void Load(const std::string& sourceFile);

  std::filesystem::path folder_;
  platform::Module dsm_;
  platform::Module ds_;
  DSMENTRYPROC entry_ = nullptr;
  platform::HWND window_ = 0;
  TW_IDENTITY app_{};
  TW_IDENTITY source_{};
  bool managerOpen_ = false;
  bool sourceOpen_ = false;
};

// Names of the devices a configuration lists, in the order the manager reports them.
std::vector<std::string> ListSources(TwainTestSession& session);

}  // namespace drivertests
