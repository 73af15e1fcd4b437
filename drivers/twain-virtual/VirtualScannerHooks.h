// What VirtualScanner.ds offers beyond DS_Entry: the configuration file that lists its
// devices (see DeviceConfig.h for the format). Tests write one in a temporary folder and
// call this before the manager lists the sources; the product never calls it and uses the
// built-in devices ("Virtual Flatbed" and "Virtual Feeder"). A program run as a child
// process (the scan command under test) names the file in SCANBENCH_VIRTUAL_DEVICES instead;
// the call below overrides it.
#pragma once

// A null or empty path restores the built-in devices. Takes effect the next time the
// manager asks for the source's identities or opens a device.
extern "C" void VirtualScanner_SetConfigFile(const char* path);
using VirtualScannerSetConfigFileProc = void (*)(const char* path);
inline constexpr const char* kVirtualScannerSetConfigFileName = "VirtualScanner_SetConfigFile";

// Why the configuration file was refused ("" when it was read), for test diagnostics.
extern "C" const char* VirtualScanner_ConfigError();
using VirtualScannerConfigErrorProc = const char* (*)();
inline constexpr const char* kVirtualScannerConfigErrorName = "VirtualScanner_ConfigError";
