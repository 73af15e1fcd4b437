// What the window's parameter panel shows and edits, exchanged with the interface that Acquire
// will use: the TWAIN parameter set while a TWAIN source (or none) is selected, the unified
// parameters of the front-end (the device's own properties) while a WIA device is. The panel
// so never shows one device's values while another one scans.
#pragma once

#include <array>
#include <optional>
#include <vector>

class TOVAcquireParams;
class TOVTwainParams;

// Pixel types are TWAIN pixel-type values (0 black and white, 1 grey, 2 RGB, ...) whatever
// the interface: the panel names them from one table.
struct TScanPanelValues {
  double dpiX = 0;
  double dpiY = 0;
  std::vector<int> pixelTypes;  // in the device's order
  int pixelType = -1;
  std::vector<int> bitDepths;
  int bitDepth = -1;
  std::array<double, 4> frame{};  // left, top, right, bottom in inches
};

struct TScanPanelEdits {
  bool visibleDialog = false;
  bool progressIndicators = false;
  bool bufferedTransfer = true;
  bool frameEnabled = false;
  std::array<double, 4> frame{};
  std::optional<int> pixelType;  // not changed when empty
  int dpiX = 0;
  int dpiY = 0;
};

class TScanPanelSource {
 public:
  TScanPanelSource(TOVAcquireParams& acquire, TOVTwainParams& twain) : fAcquire(acquire), fTwain(twain) {}

  // True while the selected interface is WIA; everything else goes through TWAIN.
  bool IsWia() const;
  TScanPanelValues Read() const;
  // Writes the edits; the frame of a WIA device only while the frame is enabled (its extents
  // change the device's area at once).
  void Write(const TScanPanelEdits& edits) const;
  // Hands the written values to the device and reads back what it kept. A WIA device keeps
  // its properties as they are set, so only TWAIN needs a session for it.
  void Negotiate() const;
  void SetBitDepth(int value) const;
  void SetFrameEnabled(bool value) const;

 private:
  TOVAcquireParams& fAcquire;
  TOVTwainParams& fTwain;
};

// A device's value as the panel shows it: rounded to 4 decimals, so that a fixed-point value
// such as 11.6900024414062 reads as the 11.69 it stands for.
double PanelNumber(double value);
