// The virtual devices one VirtualScanner.ds offers, and the small text file that lists them.
//
// File format: one section per device, headed by its product name in brackets, followed by
// `key = value` lines; blank lines and lines starting with '#' are ignored. Keys (all
// optional; the defaults describe a well-behaved flatbed):
//
//   feeder = yes|no              a sheet feeder instead of a flatbed glass
//   pages = N                    sheets in the feeder (a flatbed always scans one page)
//   duplex = yes|no              the device can scan both sides
//   width = 8.5, height = 11.69  physical area in inches
//   resolutions = enumeration|range
//   enable = accept|refuse       refuse: MSG_ENABLEDS fails (TWCC_BUMMER)
//   user = scan|cancel|ok|wait   the user's answer when the device is enabled: scan pages,
//                                close the dialog (MSG_CLOSEDSREQ) or confirm the settings
//                                (MSG_CLOSEDSOK, settings-only mode)
//                                wait: the user never answers (the device stays enabled
//                                and silent)
//   length = known|unknown       unknown: ImageLength is -1 until the last strip is sent
//   buffer = BYTES               preferred strip buffer size
//   buffer_limit = yes|no        yes: buffers larger than the preferred size get TWCC_BADVALUE
//   rows = FIRST-LAST            strips cover only these image rows (0-based, inclusive)
//   fail_page = K                the transfer of page K (1-based) fails ...
//   fail_condition = C           ... with TWRC_FAILURE and condition code C (default 1)
//   pixel_flavor = vanilla       ICAP_PIXELFLAVOR answers TWPF_VANILLA after any set
//   xresolution = minus-one      ICAP_XRESOLUTION is reported as a one-value of -1
//   missing = 0x111f, 0x1122     capabilities the device does not know
//   throw_on = 0x0101            DS_Entry throws a C++ exception for this DAT
//   strip_delay_ms = N           pause before every strip (to watch a page arrive)
//   stall_at_row = N             memory transfers reach row N, then answer every further
//                                strip with TWRC_SUCCESS and no rows (a device that hangs)
//   file_format = N              the TWFF_ format DAT_SETUPFILEXFER proposes until the
//                                application sets one (default: ICAP_IMAGEFILEFORMAT's, BMP)
//   dialog = yes|no              with ShowUI and a running QApplication, show the device's
//                                dialog and let the user answer (user = scan only); no: the
//                                scripted answer applies at once, as without a GUI
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace virtualscanner {

enum class UserAnswer { Scan, Cancel, Ok, Wait };

struct VirtualDeviceConfig {
  std::string name;
  bool feeder = false;
  int pages = 1;
  bool duplex = false;
  double widthInches = 8.5;
  double heightInches = 11.69;
  bool resolutionRange = false;
  bool refuseEnable = false;
  UserAnswer userAnswer = UserAnswer::Scan;
  bool unknownLength = false;
  std::uint32_t preferredBufferBytes = 64 * 1024;
  bool limitBufferToPreferred = false;
  std::optional<std::pair<int, int>> rowRange;
  int failPage = 0;  // 0: never
  std::uint16_t failCondition = 1;
  bool forceVanilla = false;
  bool xResolutionMinusOne = false;
  std::vector<std::uint16_t> missingCaps;
  std::optional<std::uint16_t> throwOnDat;
  int stripDelayMs = 0;
  std::optional<std::uint16_t> proposedFileFormat;
  std::optional<int> stallAtRow;
  bool dialog = true;
};

struct ConfigParseResult {
  std::vector<VirtualDeviceConfig> devices;
  std::string error;  // "line N: ..." when the text is not a valid configuration
};

ConfigParseResult ParseDeviceConfig(const std::string& text);

// What the program offers when no configuration file is given.
std::vector<VirtualDeviceConfig> DefaultDevices();

// One library file offers one device, so that every manager lists each device (a manager asks
// a file for one identity). The file's name says which: the device's name with everything but
// ASCII letters and digits dropped, then ".ds" ("Virtual Flatbed" -> "VirtualFlatbed.ds").
// A file named VirtualScanner.ds offers every device (our manager lists them all).
inline constexpr const char* kAllDevicesFileStem = "VirtualScanner";
std::string DeviceFileStem(const std::string& deviceName);
// The devices a library file whose name (without ".ds") is `fileStem` offers.
std::vector<VirtualDeviceConfig> DevicesOfFile(std::vector<VirtualDeviceConfig> devices, const std::string& fileStem);

}  // namespace virtualscanner
