// Seed inputs for the reader fuzz targets, made by the writers the tests use: our PNG writer,
// and libjpeg and libtiff through the test fixture writers. Small images of every layout the
// readers branch on.
#pragma once

#include <cstdint>
#include <vector>

using FuzzSeed = std::vector<std::uint8_t>;

std::vector<FuzzSeed> PngSeeds();
std::vector<FuzzSeed> JpegSeeds();
std::vector<FuzzSeed> TiffSeeds();
