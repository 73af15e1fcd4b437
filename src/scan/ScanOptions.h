// The scan command's options as the user gave them, and the parser that reads them from the
// command line. Option names follow the established scanner command so habits carry over.
// Parsing knows nothing of devices: a value is checked for form here and for what the device
// offers when it is negotiated.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class TScanFormat { None, Png, Pnm, Tiff, Jpeg };
enum class TScanMode { Lineart, Gray, Color };
enum class TScanSourceKind { Flatbed, Adf, AdfDuplex };
enum class TScanTransfer { Native, Memory, File };

struct TScanOptions {
  bool help = false;
  bool listDevices = false;
  bool allOptions = false;
  std::optional<std::string> deviceName;
  std::optional<double> xResolution, yResolution;
  std::optional<TScanMode> mode;
  std::optional<int> depth;
  // The frame in millimetres: left, top, width, height.
  std::optional<double> left, top, width, height;
  std::optional<TScanSourceKind> source;
  std::optional<TScanTransfer> transfer;
  bool showDialog = false;
  std::optional<std::string> outputFile;
  TScanFormat format = TScanFormat::None;
  bool batch = false;
  std::string batchPattern;  // empty: out%d.<ext>
  int batchStart = 1;
  std::optional<int> batchCount;
  bool progress = false;
  int jpegQuality = 90;
};

struct TScanOptionsResult {
  TScanOptions options;
  std::string error;  // a usage error when not empty
};

TScanOptionsResult ParseScanOptions(const std::vector<std::string>& arguments);

// The format a file name's extension names (.png, .pnm/.pbm/.pgm/.ppm, .tif/.tiff,
// .jpg/.jpeg, case-insensitive); None for any other.
TScanFormat FormatFromExtension(const std::string& fileName);
const char* FormatExtension(TScanFormat format);

// Usage text for --help and usage errors.
std::string ScanUsage();
