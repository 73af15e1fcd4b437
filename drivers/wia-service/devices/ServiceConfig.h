// The devices the service offers and how its dialogs answer without a user, read from a small
// text file named by SCANBENCH_WIA_CONFIG (tests write one into a temporary folder).
//
// File format: `key = value` lines before the first section set the service; then one section
// per virtual device, headed by its name in brackets. Blank lines and lines starting with '#'
// are ignored.
//
// Service keys:
//   sane = yes|no               list every SANE device as a scanner (default yes)
//   select_device = N|cancel    the device-selection dialog's answer without a GUI: the
//                               device at index N of the list (default 0) or a cancel
//   device_dialog = scan|cancel the device dialog's answer without a GUI (default scan)
//   dialogs = auto|scripted     scripted: the answers above even when a GUI runs
//
// Device keys (all optional; the defaults describe a flatbed):
//   kind = flatbed|feeder|camera
//   pages = N                   sheets in the feeder
//   duplex = yes|no             the feeder scans both sides of a sheet
//   width = 8.5, height = 11.69 bed or sheet size in inches
//   band = BYTES                the largest band the device sends (default 65536)
//   pictures = N                pictures a camera holds when the service starts
//   vendor = TEXT               the vendor description
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wiaservice {

enum class DeviceKind { Flatbed, Feeder, Camera };

struct VirtualDeviceSettings {
  std::string name;
  DeviceKind kind = DeviceKind::Flatbed;
  int pages = 1;
  bool duplex = false;
  double widthInches = 8.5;
  double heightInches = 11.69;
  int bandBytes = 64 * 1024;
  int pictures = 0;
  std::string vendor = "ScanBench";
};

enum class DialogMode { Automatic, Scripted };

struct ServiceSettings {
  bool listSaneDevices = true;
  int selectDeviceIndex = 0;  // -1: the selection dialog is cancelled
  bool deviceDialogScans = true;
  DialogMode dialogs = DialogMode::Automatic;
  std::vector<VirtualDeviceSettings> devices;
};

struct ServiceConfigResult {
  ServiceSettings settings;
  std::string error;  // "line N: ..." when the text is not a valid configuration
};

// A UTF-8 byte order mark at the start of the text is skipped.
ServiceConfigResult ParseServiceConfig(const std::string& text);

// The largest configuration file that is read: a few devices need a few hundred bytes.
inline constexpr std::size_t kMaxServiceConfigBytes = 1 << 20;

// Reads and parses the file at `path`. Only a regular file of at most kMaxServiceConfigBytes is
// read; a FIFO or a device is refused without waiting on it. `error` says why a file was
// refused ("cannot open ...", "not a regular file", "larger than ...", or the parse error).
ServiceConfigResult ReadServiceConfigFile(const std::string& path);

// The flatbed, feeder and camera the service offers without a configuration file.
ServiceSettings DefaultServiceSettings();

// The settings of this process: the file SCANBENCH_WIA_CONFIG names, else the defaults. A file
// that cannot be read or parsed gives the defaults without virtual devices, so a broken test
// set-up shows as missing devices rather than as devices it did not ask for; why it was
// refused goes to standard error.
ServiceSettings LoadServiceSettings();

}  // namespace wiaservice
