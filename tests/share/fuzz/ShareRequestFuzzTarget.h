// The server's parsing of what clients send: an eSCL ScanSettings document, or the web page's
// form (its body and the settings document made of it). Whatever the bytes, parsing must end
// with a refusal or with a request the source can honour.
#pragma once

#include <cstddef>
#include <cstdint>

// The first byte chooses the parser (even: ScanSettings, odd: the form); the rest is the body.
// False when an accepted request lies outside what the source offers.
bool ShareRequestParsingHolds(const std::uint8_t* data, std::size_t size);
