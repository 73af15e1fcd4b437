// The scan command's options as the user gave them, and the parser that reads them from the
// command line. Option names follow the established scanner command so habits carry over.
// Parsing knows nothing of devices: a value is checked for form here and for what the device
// offers when it is negotiated.
#pragma once

#include "scan/SaneBackendOptions.h"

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
  std::string listFormat;  // -f: one line per device in this form; empty: the default listing
  bool version = false;
  bool dontScan = false;  // -n: the options are set, nothing is scanned
  bool readTest = false;  // -T: a SANE device's reads are tested with many buffer sizes, nothing is written
  // -i: an ICC profile file embedded in the pages written (PNG, TIFF, JPEG)
  std::optional<std::string> iccProfile;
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
  // A printf-style pattern with at most one whole-number conversion (%d, %03d, %x...); one
  // without writes every page to the same name. Empty: out%d.<ext>.
  std::string batchPattern;
  int batchStart = 1;
  int batchIncrement = 1;
  std::optional<int> batchCount;
  bool batchPrompt = false;  // before each page, wait for a key (Return) on standard input
  bool progress = false;
  int jpegQuality = 90;
  bool lossless = false;      // PDF: colour and grey pages Flate-compressed instead of JPEG
  bool bilevelFlate = false;  // PDF: 1-bit pages Flate-compressed instead of CCITT Group 4
  // Long options this command does not know: a SANE device's own (--test-picture Grid), checked
  // against the device once it is chosen; an error for any other source.
  std::vector<TBackendOption> backendOptions;
  std::optional<std::string> ocrLanguages;  // PDF: recognised text laid over each page ("eng", "deu+eng")
  bool deskew = false;                      // with ocrLanguages: pages straightened before recognition
  bool autoRotate = false;                  // with ocrLanguages: pages turned upright before recognition
};

struct TScanOptionsResult {
  TScanOptions options;
  std::string error;  // a usage error when not empty
};

// `formats`: the registry whose page writers name the formats --format takes and the
// extensions -o and --batch patterns are told by.
TScanOptionsResult ParseScanOptions(const std::vector<std::string>& arguments, const TOVFileFormats& formats);

// Page `number`'s file name from a batch pattern that passed the parser's check.
std::string BatchFileName(const std::string& pattern, int number);

// Usage text for --help and usage errors, listing the registry's page writers.
std::string ScanUsage(const TOVFileFormats& formats);
