// The scan command's options as the user gave them, and the parser that reads them from the
// command line. Option names follow the established scanner command so habits carry over.
// Parsing knows nothing of devices: a value is checked for form here and for what the device
// offers when it is negotiated.
#pragma once

#include <optional>
#include <string>
#include <vector>

class TOVFileFormats;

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
  // The page writer's name in the format registry; empty: PNM to standard output.
  std::string format;
  bool batch = false;
  std::string batchPattern;  // empty: out%d.<ext>
  int batchStart = 1;
  std::optional<int> batchCount;
  bool progress = false;
  int jpegQuality = 90;
  bool lossless = false;      // PDF: colour and grey pages Flate-compressed instead of JPEG
  bool bilevelFlate = false;  // PDF: 1-bit pages Flate-compressed instead of CCITT Group 4
  std::optional<std::string> ocrLanguages;  // PDF: recognised text laid over each page ("eng", "deu+eng")
  bool deskew = false;                      // with ocrLanguages: pages straightened before recognition
};

struct TScanOptionsResult {
  TScanOptions options;
  std::string error;  // a usage error when not empty
};

// `formats`: the registry whose page writers name the formats --format takes and the
// extensions -o and --batch patterns are told by.
TScanOptionsResult ParseScanOptions(const std::vector<std::string>& arguments, const TOVFileFormats& formats);

// Usage text for --help and usage errors, listing the registry's page writers.
std::string ScanUsage(const TOVFileFormats& formats);
