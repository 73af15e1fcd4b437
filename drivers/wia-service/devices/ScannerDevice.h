// A scanner as the service's items see it, whatever drives it (the virtual chart or a SANE
// device): what it can do, its settings in inches and dots per inch, and its pages as plain rows
// (see pages/DibPage.h). The items turn this into WIA properties (pixels at the current
// resolution, thousandths of an inch, data types) and bands.
#pragma once

#include "pages/DibPage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wiaservice {

// The scanner's kinds of pixel, by the values WIA gives them.
enum class DataType : int { Threshold = 0, Grayscale = 2, Color = 3 };

struct ResolutionChoices {
  bool range = false;  // true: min..max in steps; false: the listed values
  int min = 0, max = 0, step = 1;
  std::vector<int> list;
};

struct FrameInches {
  double left = 0, top = 0, width = 0, height = 0;
};

struct ScannerTraits {
  double bedWidthInches = 8.5, bedHeightInches = 11.69;  // the whole area a page may cover
  bool flatbed = true, feeder = false, duplex = false;
  ResolutionChoices resolutions;
  std::vector<DataType> dataTypes;  // at least one
};

// One page being read. Rows arrive in order; `last` marks the call that hands out the last one.
class PageStream {
 public:
  virtual ~PageStream() = default;
  // Height is -1 while the device does not know the length of the page.
  virtual const PageFormat& Format() const = 0;
  struct Chunk {
    bool ok = true;  // false: the device failed and no row follows
    int rows = 0;
    bool last = false;
  };
  // Writes at most `maxRows` plain rows of Format().PlainBytesPerRow() bytes into `out`.
  virtual Chunk ReadRows(std::uint8_t* out, int maxRows) = 0;
  // Stops the page: from any thread while the page lives, also while another thread reads it.
  // The reading thread's next ReadRows ends the page (not ok, last); a page already ended stays
  // as it ended, and no later page is touched.
  virtual void Cancel() = 0;
};

// Picture controls on WIA's scales: brightness and contrast -1000..1000, threshold 0..255.
enum class PictureControl { Brightness, Contrast, Threshold };

// Why no page came.
enum class PageProblem { None, NoPaper, Busy, PaperJam, DeviceError };

class ScannerDevice {
 public:
  virtual ~ScannerDevice() = default;

  virtual const ScannerTraits& Traits() const = 0;

  virtual int XResolution() const = 0;
  virtual int YResolution() const = 0;
  virtual bool SetResolution(int xDpi, int yDpi) = 0;
  virtual DataType CurrentDataType() const = 0;
  virtual bool SetDataType(DataType type) = 0;
  virtual FrameInches Frame() const = 0;
  virtual bool SetFrame(const FrameInches& frame) = 0;

  virtual bool Has(PictureControl control) const = 0;
  virtual int Get(PictureControl control) const = 0;
  virtual bool Set(PictureControl control, int value) = 0;

  // The document source; `feeder` false is the flatbed.
  virtual bool FeederSelected() const = 0;
  virtual bool DuplexSelected() const = 0;
  virtual bool SelectSource(bool feeder, bool duplex) = 0;
  // Whether paper waits in the feeder (a device without a sensor says true).
  virtual bool FeederLoaded() const = 0;

  // Starts the next page (a flatbed has always one; a feeder until it is empty). Null with the
  // reason when none comes.
  virtual std::unique_ptr<PageStream> StartPage(PageProblem& problem) = 0;
  // Called when an acquisition (one call for all its pages) ends, so a device can end its batch.
  virtual void EndAcquisition() {}
};

}  // namespace wiaservice
