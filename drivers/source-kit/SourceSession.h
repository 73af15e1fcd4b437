// One open session of one of our sources with one application: the source's side of the TWAIN
// state machine (states 4 to 7) and what every source answers alike: the routing of triplets,
// the condition DAT_STATUS reports, notifications to the application, events, the file-transfer
// set-up and the private settings (DAT_CUSTOMDSDATA) as text. A source derives from it and
// answers the rest: capabilities, enabling, layout, image information and the transfers.
#pragma once

#include "CapabilityTable.h"
#include "twain/protocol/TwainProtocol.h"

#include <cstddef>
#include <string>

namespace twainsource {

class SourceSession {
 public:
  // `defaultFileName` is where a file transfer goes until the application names a file;
  // `maxSettingsBytes` the longest private settings text taken.
  SourceSession(const TW_IDENTITY& self, const TW_IDENTITY& app, std::string defaultFileName,
                std::size_t maxSettingsBytes);
  virtual ~SourceSession();
  SourceSession(const SourceSession&) = delete;
  SourceSession& operator=(const SourceSession&) = delete;

  // A triplet of this session (DS_Entry's calls other than those the library answers itself).
  TW_UINT16 Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  int State() const { return state_; }
  // The code the next DAT_STATUS reports (and clears).
  TW_UINT16 TakeCondition();
  // Answers a call the library refused on the session's behalf: TWRC_FAILURE, with the code
  // kept for DAT_STATUS.
  TW_UINT16 Reject(TW_UINT16 condition) { return Fail(condition); }
  const TW_IDENTITY& Self() const { return self_; }

 protected:
  // Before every triplet: a code other than TWRC_SUCCESS answers it instead (a lost device).
  virtual TW_UINT16 BeforeTriplet(TW_UINT16 dat);
  virtual TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* capability) = 0;
  virtual TW_UINT16 UserInterface(TW_UINT16 msg, TW_USERINTERFACE* ui) = 0;
  virtual TW_UINT16 PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS* pending) = 0;
  virtual TW_UINT16 SetupMemory(TW_UINT16 msg, TW_SETUPMEMXFER* setup) = 0;
  virtual TW_UINT16 ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout) = 0;
  virtual TW_UINT16 ImageInfo(TW_IMAGEINFO* info) = 0;
  virtual TW_UINT16 MemoryTransfer(TW_IMAGEMEMXFER* strip) = 0;
  virtual TW_UINT16 NativeTransfer(TW_HANDLE* handle) = 0;
  virtual TW_UINT16 FileTransfer() = 0;
  // The private settings as text, and back; false for a text that is not the source's.
  virtual std::string SaveSettings() const = 0;
  virtual bool RestoreSettings(const std::string& text) = 0;

  TW_UINT16 Fail(TW_UINT16 condition);
  void Notify(TW_UINT16 msg);

  TW_IDENTITY self_;
  TW_IDENTITY app_;
  virtualscanner::CapabilityTable caps_;
  int state_ = 4;
  TW_UINT16 condition_ = TWCC_SUCCESS;
  bool uiOnly_ = false;  // enabled to show the settings only
  int pending_ = 0;      // images still to come in this batch; -1: until the feeder runs empty
  int imagesDone_ = 0;   // images transferred since the source was enabled
  std::string fileName_;
  TW_UINT16 fileFormat_ = TWFF_BMP;

 private:
  TW_UINT16 ProcessEvent(TW_EVENT* event);
  TW_UINT16 SetupFile(TW_UINT16 msg, TW_SETUPFILEXFER* setup);
  TW_UINT16 CustomData(TW_UINT16 msg, TW_CUSTOMDSDATA* data);

  const std::string defaultFileName_;
  const std::size_t maxSettingsBytes_;
};

}  // namespace twainsource
