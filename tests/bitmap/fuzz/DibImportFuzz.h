// The DIB import as a fuzz entry point: any bytes, split into a header block and optional
// separate pixel data, must import or fail without touching memory outside them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
