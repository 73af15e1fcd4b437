/*
 * Gives each device, property and transfer operation of TOVWia a body that finds nothing: a null
 * device record, index -1, false for connections, dialogs, writes and transfers, and an empty
 * Variant for reads.
 */
#include "wia/Wia.h"

// No device service is reachable: every device operation finds nothing and says so.

const TOVWiaDeviceInfo* TOVWia::GetDevicesInfo(int) { return nullptr; }

int TOVWia::SourceNameToIndex(const std::string&) { return -1; }

bool TOVWia::ConnectTo(int) { return false; }

bool TOVWia::ConnectTo(const std::string&) { return false; }

bool TOVWia::ShowAcquireDialog(bool) { return false; }

Variant TOVWia::GetDeviceProperty(std::uint32_t) { return {}; }

bool TOVWia::SetDeviceProperty(std::uint32_t, std::int32_t) { return false; }

Variant TOVWia::GetItemProperty(std::uint32_t, TOVWiaItem*) { return {}; }

bool TOVWia::SetItemProperty(std::uint32_t, std::int32_t, TOVWiaItem*) { return false; }

bool TOVWia::Transfer(TOVWiaItem*, bool) { return false; }
