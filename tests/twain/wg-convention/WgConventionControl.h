// A test double of the Linux conventions of the TWAIN Working Group's manager and sample
// source, written from the conventions alone: the manager allocates with plain calloc (its
// lock hands back the pointer, its blocks cannot tell their size), grants DAT_ENTRYPOINT only
// to TWAIN 2 applications, posts no window message and only calls the callback an application
// registered; the one source ("WG Convention Scanner") sends a little-endian TIFF natively and
// refuses every triplet it does not know with TWRC_FAILURE / TWCC_BADPROTOCOL. Built as a
// libtwaindsm.so of its own; tests configure it and read what it saw through WgDouble_Control.
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wgdouble {

// How the source tells the application that a transfer is ready.
enum class Notify {
  CallbackInEnable,  // through the manager's callback, from inside MSG_ENABLEDS
  CallbackThread,    // through the manager's callback, from a thread of the source's own
  ProcessEvent,      // as the answer to the next MSG_PROCESSEVENT (a manager without callbacks)
};

struct Control {
  // Set by the test.
  Notify notify = Notify::CallbackInEnable;
  bool offerCallback = true;              // false: DAT_CALLBACK and DAT_CALLBACK2 are refused
  bool onlyCallback2 = false;             // DAT_CALLBACK is refused, DAT_CALLBACK2 accepted
  bool sizedMemory = false;               // the entry point hands out the platform's memory, which knows sizes
  std::vector<std::uint8_t> nativeImage;  // sent natively instead of the TIFF when not empty
  TW_UINT32 resolutionItemsClaimed = 0;   // the resolution enumeration claims this many items

  // Seen by the double.
  bool appDeclaredTwain2 = false;
  bool entryPointGiven = false;
  TW_UINT16 callbackRegistered = 0;                      // DAT_CALLBACK or DAT_CALLBACK2
  int foreignHandles = 0;                                // handles the application made without the manager's memory
  std::set<void*> live;                                  // blocks of the manager's allocator not yet freed
  std::vector<std::pair<TW_UINT16, TW_UINT16>> refused;  // DAT and MSG of refused triplets
  double resolution = 100;
  TW_UINT16 pixelType = TWPT_RGB;
  TW_UINT16 xferMech = TWSX_NATIVE;

  void Reset() { *this = Control{}; }
};

// The page the source scans: one inch by half an inch at `resolution`.
inline int PageWidth(double resolution) { return static_cast<int>(resolution); }
inline int PageHeight(double resolution) { return static_cast<int>(resolution / 2); }
// Sample `channel` (0 for grey, 0..2 red, green, blue) of pixel (x, y), top row 0.
inline std::uint8_t PageSample(int x, int y, int channel) {
  switch (channel) {
    case 0:
      return static_cast<std::uint8_t>(x * 5 + y * 3);
    case 1:
      return static_cast<std::uint8_t>(y * 7);
    default:
      return static_cast<std::uint8_t>(x + y);
  }
}

}  // namespace wgdouble

extern "C" wgdouble::Control* WgDouble_Control();
using WgDoubleControlProc = wgdouble::Control* (*)();
