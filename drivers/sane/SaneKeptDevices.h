// Open devices kept between the sessions of one process. Opening a device can take seconds
// (a network scanner, a USB device that warms up), so a session that ends hands its device
// here and the next session of the same device takes it back instead of opening it again.
// A kept device is closed after kKeptFor without a session, or when the process exits.
//
// Backends keep option values across sane_close and sane_open for as long as SANE runs, and
// SANE now runs as long as the process, so a session never starts from what the previous one
// left: the settings of a device's first opening are kept here too (as text the caller
// writes and reads back) for every later session to start from.
//
// Threads: any thread; the functions never wait for a backend except to open or close.
#pragma once

#include "SaneDevice.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace sanecommon {

inline constexpr std::chrono::seconds kKeptFor{30};

// The device named `name`: the kept one when there is one, else newly opened (nullptr with
// `status` set when SANE refuses).
std::unique_ptr<SaneDevice> TakeDevice(const std::string& name, SANE_Status& status);

// Keeps `device` for the next session of its name. A device that is scanning or abandoned is
// closed instead, and so is a second one of a name already kept.
void KeepDevice(std::unique_ptr<SaneDevice> device);

// The settings text a caller recorded at the first opening of `name` in this process.
std::optional<std::string> FirstSettings(const std::string& name);
// Records `settings` for `name` unless it already has some.
void RecordFirstSettings(const std::string& name, const std::string& settings);

// How many devices are kept now (tests).
std::size_t KeptDeviceCount();

}  // namespace sanecommon
