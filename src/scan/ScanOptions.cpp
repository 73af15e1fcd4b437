/*
 * Turns the scan command's arguments into a TScanOptions and checks them, builds the usage text
 * and expands batch file-name patterns. ParseScanOptions reads the arguments in one pass. A long
 * name may carry an inline =value and a short name is mapped to its long one; flags set booleans,
 * value options go through the ValueOptions table of handlers, and any other long option is kept
 * as a device option. After the pass it finds the format in the writer registry, from --format,
 * the -o extension or the batch pattern, and rejects combinations that cannot be written. The
 * parser's pattern check and BatchFileName both use FindConversion, so any pattern the parser
 * accepts is one BatchFileName can expand.
 */
#include "scan/ScanOptions.h"

#include "io/FileFormatRegistry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <string_view>
#include <map>

namespace {

// Converts each byte through unsigned char, because std::tolower needs a value that fits in
// unsigned char; used so that option values and extensions compare without regard to case.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Joins every page writer's name in registry order with `separator`, and gives an empty string
// when the registry has no writers; the --format error uses ", " and the usage line uses "|".
std::string WriterNames(const TOVFileFormats& formats, const char* separator) {
  std::string names;
  for (const TOVFileFormatInfo* writer : formats.Writers()) names += (names.empty() ? "" : separator) + writer->WriterName;
  return names;
}

// Only writers that can hold several pages in one file are listed, joined by '|'; "(none)" stands
// in when there are none, so the usage text and the batch error never show a blank.
std::string MultiPageNames(const TOVFileFormats& formats) {
  std::string names;
  for (const TOVFileFormatInfo* writer : formats.Writers())
    if (writer->MultiPage) names += (names.empty() ? "" : "|") + writer->WriterName;
  return names.empty() ? "(none)" : names;
}

// "png .png, tiff .tif .tiff, ..." in lower case.
std::string WriterExtensions(const TOVFileFormats& formats) {
  std::string text;
  for (const TOVFileFormatInfo* writer : formats.Writers()) {
    text += (text.empty() ? "" : ", ") + writer->WriterName;
    std::size_t start = 0;
    // Extensions is split at ';': for "tif;tiff" the loop appends " .tif" and then " .tiff". An
    // empty entry, as in ";;" or after a trailing ';', adds nothing because end equals start
    // there.
    while (start < writer->Extensions.size()) {
      std::size_t end = writer->Extensions.find(';', start);
      if (end == std::string::npos) end = writer->Extensions.size();
      if (end > start) text += " ." + Lower(writer->Extensions.substr(start, end - start));
      start = end + 1;
    }
  }
  return text;
}

// Accepts only a whole string that std::from_chars reads as a finite double: "2.5" passes, while
// "2.5mm", " 2" and "+2" fail (from_chars takes no leading space or '+'), and "inf" and "nan" fail
// the isfinite test. The parser also uses this to tell a negative number from an option.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && rest == end && std::isfinite(value);
}

// The same whole-string rule for int; a number outside int's range gives result_out_of_range and
// so false, as does "3.0".
bool ParseWhole(const std::string& text, int& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && rest == end;
}

// What one option does with its value; returns an error text or "".
using ValueHandler = std::function<std::string(TScanOptions&, const std::string& name, const std::string& value)>;

// Rejects zero and negatives; on failure `field` keeps its earlier value.
std::string Positive(double& field, const std::string& name, const std::string& value) {
  double number = 0;
  if (!ParseNumber(value, number) || number <= 0) return "option " + name + ": not a positive number: " + value;
  field = number;
  return "";
}

// Zero is allowed, since an offset of 0 mm from the left or top is valid; -x and -y add their own
// check against zero on top of this.
std::string NonNegative(std::optional<double>& field, const std::string& name, const std::string& value) {
  double number = 0;
  if (!ParseNumber(value, number) || number < 0) return "option " + name + ": not a length in mm: " + value;
  field = number;
  return "";
}

// Parses into a local, so a rejected value leaves an earlier resolution in the optional untouched.
std::string Resolution(std::optional<double>& field, const std::string& name, const std::string& value) {
  double number = 0;
  std::string error = Positive(number, name, value);
  if (error.empty()) field = number;
  return error;
}

// Options that take a value, keyed by long name and by -l, -t, -x and -y, which ShortNames leaves
// as they are. Each handler checks the value's form, stores it and returns an error text or "".
// The map is built once, on the first call.
const std::map<std::string, ValueHandler>& ValueOptions() {
  static const std::map<std::string, ValueHandler> options = {
      {"--device-name",
       [](TScanOptions& o, const std::string&, const std::string& v) {
         o.deviceName = v;
         return std::string();
       }},
      {"--resolution",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         // One value sets both axes and is also passed on as the device's "resolution" option; a
         // later --x-resolution or --y-resolution still overrides a single axis.
         std::string error = Resolution(o.xResolution, n, v);
         if (error.empty()) o.yResolution = o.xResolution;
         if (error.empty()) o.backendOptions.push_back(TBackendOption{"resolution", v, true});
         return error;
       }},
      {"--x-resolution",
       [](TScanOptions& o, const std::string& n, const std::string& v) { return Resolution(o.xResolution, n, v); }},
      {"--y-resolution",
       [](TScanOptions& o, const std::string& n, const std::string& v) { return Resolution(o.yResolution, n, v); }},
      {"--mode",
       [](TScanOptions& o, const std::string&, const std::string& v) {
         // The known names in any case, with either spelling of grey and colour, become a
         // TScanMode; anything else clears mode, so an earlier --mode Gray does not survive a
         // later --mode Halftone.
         const std::string mode = Lower(v);
         if (mode == "lineart") o.mode = TScanMode::Lineart;
         else if (mode == "gray" || mode == "grey") o.mode = TScanMode::Gray;
         else if (mode == "color" || mode == "colour") o.mode = TScanMode::Color;
         else o.mode.reset();
         // Indexed by the TScanMode value, so this order must stay Lineart, Gray, Color as the
         // enum declares it; "grey" typed in any case is passed on as "Gray".
         static const char* const kSaneNames[] = {"Lineart", "Gray", "Color"};
         if (o.mode) o.backendOptions.push_back(TBackendOption{"mode", kSaneNames[static_cast<int>(*o.mode)], true});
         // Any other mode (Halftone, a device's own, auto) is the device's to check, by its name.
         else o.backendOptions.push_back(TBackendOption{"mode", v});
         return std::string();
       }},
      {"--depth",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         int depth = 0;
         // Only the range 1 to 64 is checked here.
         if (!ParseWhole(v, depth) || depth <= 0 || depth > 64) return "option " + n + ": not a bit depth: " + v;
         o.depth = depth;
         return std::string();
       }},
      {"-l", [](TScanOptions& o, const std::string& n, const std::string& v) { return NonNegative(o.left, n, v); }},
      {"-t", [](TScanOptions& o, const std::string& n, const std::string& v) { return NonNegative(o.top, n, v); }},
      {"-x",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         std::string error = NonNegative(o.width, n, v);
         // NonNegative has already stored the value, so the zero check reads it back through the
         // optional; a 0 stays stored, but the error ends the parse.
         if (error.empty() && *o.width == 0) error = "option " + n + ": the width must not be 0";
         return error;
       }},
      {"-y",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         std::string error = NonNegative(o.height, n, v);
         if (error.empty() && *o.height == 0) error = "option " + n + ": the height must not be 0";
         return error;
       }},
      {"--source",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         // Matching ignores case, so "ADF Front" and "Automatic Document Feeder" both become Adf.
         const std::string source = Lower(v);
         // Our short names and the names SANE's backends give these sources.
         if (source == "flatbed") o.source = TScanSourceKind::Flatbed;
         else if (source == "adf" || source == "adf front" || source == "automatic document feeder" ||
                  source == "document feeder")
           o.source = TScanSourceKind::Adf;
         else if (source == "adf duplex" || source == "duplex") o.source = TScanSourceKind::AdfDuplex;
         else return "option " + n + ": not Flatbed, ADF or \"ADF Duplex\": " + v;
         return std::string();
       }},
      {"--transfer",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         const std::string transfer = Lower(v);
         if (transfer == "native") o.transfer = TScanTransfer::Native;
         else if (transfer == "memory") o.transfer = TScanTransfer::Memory;
         else if (transfer == "file") o.transfer = TScanTransfer::File;
         else return "option " + n + ": not native, memory or file: " + v;
         return std::string();
       }},
      {"--icc-profile",
       [](TScanOptions& o, const std::string&, const std::string& v) {
         o.iccProfile = v;
         return std::string();
       }},
      {"--output-file",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         if (v.empty()) return "option " + n + ": empty file name";
         o.outputFile = v;
         return std::string();
       }},
      {"--format",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         // Checked against the registry's page writers once every option is read.
         if (v.empty()) return "option " + n + ": empty format name";
         o.format = v;
         return std::string();
       }},
      {"--ocr",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         // The language string is kept as typed ("deu+eng"); only emptiness is checked.
         if (v.empty()) return "option " + n + ": no language";
         o.ocrLanguages = v;
         return std::string();
       }},
      {"--batch-start",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         // ParseWhole writes into batchStart directly; 0 is allowed, negatives are not.
         if (!ParseWhole(v, o.batchStart) || o.batchStart < 0) return "option " + n + ": not a page number: " + v;
         return std::string();
       }},
      {"--batch-increment",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         // Any int passes, including 0 and negative steps.
         if (!ParseWhole(v, o.batchIncrement)) return "option " + n + ": not a whole number: " + v;
         return std::string();
       }},
      {"--formatted-device-list",
       [](TScanOptions& o, const std::string&, const std::string& v) {
         // -f both asks for the device listing and gives its line format, so -f needs no -L beside
         // it.
         o.listDevices = true;
         o.listFormat = v;
         return std::string();
       }},
      {"--batch-count",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         int count = 0;
         // A count must be at least 1; without this option batchCount stays empty.
         if (!ParseWhole(v, count) || count <= 0) return "option " + n + ": not a page count: " + v;
         o.batchCount = count;
         return std::string();
       }},
      {"--jpeg-quality",
       [](TScanOptions& o, const std::string& n, const std::string& v) {
         // Reads straight into jpegQuality and checks the range afterwards; an out-of-range value
         // ends the parse with an error.
         if (!ParseWhole(v, o.jpegQuality) || o.jpegQuality < 1 || o.jpegQuality > 100)
           return "option " + n + ": not a quality from 1 to 100: " + v;
         return std::string();
       }},
  };
  return options;
}

// Short aliases are replaced by their long names before any lookup, so each option is handled in
// one place. Inline =values are split off only for "--" names, so a short alias takes its value
// from the next argument and -b cannot carry a pattern.
const std::map<std::string, std::string>& ShortNames() {
  static const std::map<std::string, std::string> names = {{"-d", "--device-name"},  {"-o", "--output-file"},
                                                           {"-L", "--list-devices"}, {"-A", "--all-options"},
                                                           {"-p", "--progress"},     {"-h", "--help"},
                                                           {"-f", "--formatted-device-list"},
                                                           {"-n", "--dont-scan"},    {"-V", "--version"},
                                                           {"-b", "--batch"},        {"-T", "--test"},
                                                           {"-i", "--icc-profile"}};
  return names;
}

// The one whole-number conversion of a batch pattern: '%', flags, width, precision, d i u x X o.
struct TPatternConversion {
  std::size_t start = std::string::npos, end = 0;  // [start, end) in the pattern
  // Cleared when a second conversion, a non-integer one or an over-long one is found; start stays
  // npos when the pattern has no conversion.
  bool valid = true;
};

// Scans for conversions and skips "%%". For "scan%03d.tif", at the '%' j skips the flag '0' and
// the width '3' and stops on 'd', so start is 4, end is 8 and the spec is "%03d". "%s", "%ld", a
// lone '%' at the end or a second "%d" make the pattern invalid.
TPatternConversion FindConversion(const std::string& pattern) {
  TPatternConversion found;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < pattern.size() && std::string_view("-+ #0").find(pattern[j]) != std::string_view::npos) ++j;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
    if (j < pattern.size() && pattern[j] == '.') {
      ++j;
      while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
    }
    const bool whole = j < pattern.size() && std::string_view("diuxXo").find(pattern[j]) != std::string_view::npos;
    // A second conversion or one of another kind would read an argument that is not there.
    if (!whole || found.start != std::string::npos || j - i > 8) {
      found.valid = false;
      return found;
    }
    found.start = i;
    found.end = j + 1;
    // Carries on after the conversion letter, so its digits are not scanned again.
    i = j;
  }
  return found;
}

}  // namespace

// Expands the single conversion with `number` through snprintf and copies the text around it with
// "%%" turned into "%". For example, "a%%b%d" with 5 gives "a%b5". A pattern without a conversion
// returns its literal text, so every page gets the same name.
std::string BatchFileName(const std::string& pattern, int number) {
  const TPatternConversion conversion = FindConversion(pattern);
  const auto literal = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      out += text[i];
      if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
  };
  if (conversion.start == std::string::npos) return literal(pattern);
  const std::string spec = pattern.substr(conversion.start, conversion.end - conversion.start);
  // The pattern was checked to hold this one whole-number conversion, which takes `number`.
  const int length = std::snprintf(nullptr, 0, spec.c_str(), number);
  std::string digits(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
  std::snprintf(digits.data(), digits.size(), spec.c_str(), number);
  digits.resize(static_cast<std::size_t>(std::max(length, 0)));
  return literal(std::string_view(pattern).substr(0, conversion.start)) + digits +
         literal(std::string_view(pattern).substr(conversion.end));
}

namespace {

bool ValidBatchPattern(const std::string& pattern) { return !pattern.empty() && FindConversion(pattern).valid; }

}  // namespace

TScanOptionsResult ParseScanOptions(const std::vector<std::string>& arguments, const TOVFileFormats& formats) {
  TScanOptionsResult result;
  TScanOptions& o = result.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> inlineValue;
    // Only long names are split at '=': "--resolution=300" gives the name "--resolution" and the
    // value "300". "--batch=" gives an empty inline value, which the pattern check then rejects.
    if (name.rfind("--", 0) == 0) {
      if (const auto equals = name.find('='); equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    }
    if (const auto shortName = ShortNames().find(name); shortName != ShortNames().end()) name = shortName->second;
    // --batch-prompt also turns batch on; the flag chain below handles it again to set
    // batchPrompt.
    if (name == "--batch-prompt") o.batch = true;
    // --batch is handled before the flag chain because only it may take an optional inline
    // pattern; in "--batch page%d.tif" the pattern is read as an argument of its own.
    if (name == "--batch") {
      o.batch = true;
      if (inlineValue) {
        if (!ValidBatchPattern(*inlineValue)) {
          result.error = "option --batch: the pattern may hold one whole-number conversion (%d, %03d...) and no other: " + *inlineValue;
          return result;
        }
        o.batchPattern = *inlineValue;
      }
      continue;
    }
    // A flag given "=value" is still set, but the recorded error stops the parse at the end of
    // this pass.
    const auto flag = [&](bool& field) {
      if (inlineValue) result.error = "option " + name + " takes no value";
      field = true;
    };
    if (name == "--list-devices") flag(o.listDevices);
    else if (name == "--all-options") flag(o.allOptions);
    else if (name == "--progress") flag(o.progress);
    else if (name == "--lossless") flag(o.lossless);
    else if (name == "--bilevel-flate") flag(o.bilevelFlate);
    else if (name == "--deskew") flag(o.deskew);
    else if (name == "--auto-rotate") flag(o.autoRotate);
    else if (name == "--show-dialog") flag(o.showDialog);
    else if (name == "--help") flag(o.help);
    else if (name == "--version") flag(o.version);
    else if (name == "--dont-scan") flag(o.dontScan);
    else if (name == "--test") flag(o.readTest);
    else if (name == "--batch-prompt") flag(o.batchPrompt);
    else if (name == "--batch-double") {
      // Turns batch on and steps page numbers by 2; a later --batch-increment replaces the step,
      // and an earlier one is replaced by it.
      flag(o.batch);
      o.batchIncrement = 2;
    }
    else if (const auto handler = ValueOptions().find(name); handler != ValueOptions().end()) {
      std::string value;
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like, so "-l -5" hands "-5" to the handler,
        // which rejects it as negative.
        value = arguments[++i];
      } else {
        result.error = "option " + name + " needs a value";
        return result;
      }
      // The handler's text, empty or not, decides at the end of this pass whether parsing stops.
      result.error = handler->second(o, name, value);
      // As with the established command, every batch option asks for a batch.
      if (name.rfind("--batch-", 0) == 0) o.batch = true;
    } else if (name.rfind("--", 0) == 0 && name.size() > 2) {
      // The value is the next argument unless that is an option (a negative number is a value).
      TBackendOption option{name.substr(2), inlineValue};
      // For example, "--brightness -10" stores -10 as the value, while "--preview --progress"
      // stores no value for preview and leaves --progress to the next pass. An empty next argument
      // is taken as a value.
      if (!inlineValue && i + 1 < arguments.size()) {
        const std::string& next = arguments[i + 1];
        double number = 0;
        if (next.empty() || next[0] != '-' || ParseNumber(next, number)) option.value = arguments[++i];
      }
      o.backendOptions.push_back(std::move(option));
    } else {
      // Reports the argument as typed, so "-z" or a bare "--" appears unchanged.
      result.error = "unknown option: " + arguments[i];
    }
    if (!result.error.empty()) return result;
  }
  // The format is looked up in the registry and replaced by the name the registry gives the writer
  // it finds, so later checks such as the "pdf" comparison see that name.
  if (!o.format.empty()) {
    const TOVFileFormatInfo* writer = formats.FindWriterByName(o.format);
    if (writer == nullptr) {
      result.error = "option --format: not " + WriterNames(formats, ", ") + ": " + o.format;
      return result;
    }
    o.format = writer->WriterName;
  }
  const auto fromExtension = [&](const std::string& name) {
    const TOVFileFormatInfo* writer = formats.FindWriterForFile(name);
    return writer != nullptr ? writer->WriterName : std::string();
  };
  // An -o without --format takes its format from the file's extension; an unknown extension
  // records an error, and the remaining checks still run.
  if (o.outputFile && o.format.empty()) {
    o.format = fromExtension(*o.outputFile);
    if (o.format.empty()) result.error = "cannot tell the format from " + *o.outputFile + "; give --format";
  }
  // A batch pattern names its files' format as -o does; one it does not know stays PNM.
  if (o.batch && !o.outputFile && o.format.empty() && !o.batchPattern.empty()) o.format = fromExtension(o.batchPattern);
  // With -o, every page of a batch goes to that one file, so the writer must hold several pages; a
  // format for which no writer is found is refused as well.
  if (o.batch && o.outputFile) {
    const TOVFileFormatInfo* writer = formats.FindWriterByName(o.format);
    if (writer == nullptr || !writer->MultiPage)
      result.error = "--batch writes one file per page; only --format " + MultiPageNames(formats) +
                     " collects pages into one -o file";
  }
  // These checks set an error only when none is recorded yet, so the problem they report is the
  // first one found.
  if (o.deskew && !o.ocrLanguages && result.error.empty()) result.error = "--deskew straightens pages for --ocr";
  if (o.autoRotate && !o.ocrLanguages && result.error.empty()) result.error = "--auto-rotate turns pages upright for --ocr";
  if (o.ocrLanguages && o.format != "pdf" && result.error.empty())
    result.error = "--ocr lays text over PDF pages; give --format pdf";
  return result;
}

// Builds the text at call time, so the --format list, the extensions and the multi-page writers
// follow whatever the registry holds.
std::string ScanUsage(const TOVFileFormats& formats) {
  return std::string("Usage: scanbench-scan [options]\n"
         "  -L, --list-devices          list the devices: device `NAME' is a VENDOR MODEL TYPE\n"
         "  -f, --formatted-device-list=FORMAT   %d name, %v vendor, %m model, %t type, %i index, %n newline\n"
         "  -d, --device-name NAME      a SANE device as SANE names it (test:0, or test for its first device),\n"
         "                              or a source by our name (exact or unique prefix); default: the default source\n"
         "  -A, --all-options           what the source offers and its current values\n"
         "  --resolution DPI            also --x-resolution, --y-resolution\n"
         "  --mode Lineart|Gray|Color   (or the device's own, or auto) --depth N\n"
         "  -l -t MM                    move the device's frame; -x -y MM its width and height\n"
         "  --source Flatbed|ADF|\"ADF Duplex\" (also \"Automatic Document Feeder\")\n"
         "  --transfer native|memory|file   --show-dialog\n"
         "  -o, --output-file FILE      --format " + WriterNames(formats, "|") + " (default: from the extension, else PNM)\n" +
         "  extensions:                 " + WriterExtensions(formats) + "\n" +
         "  pages in one -o file:       " + MultiPageNames(formats) + " (a feeder's pages; else one page per file)\n"
         "  -b, --batch[=PATTERN]       one file per page (default out%d.<ext>; %03d and the like, or one name)\n"
         "  --batch-start N  --batch-count N  --batch-increment N  --batch-double  --batch-prompt\n"
         "  -n, --dont-scan             set the options, scan nothing\n"
         "  -T, --test                  test a SANE device's reads with many buffer sizes, write nothing\n"
         "  -i, --icc-profile FILE      embed this ICC profile in PNG, TIFF and JPEG pages\n"
         "  --OPTION [VALUE]            a SANE device's own option (-A -d DEVICE lists them)\n"
         "  --jpeg-quality N            1 to 100 (default 90)\n"
         "  --ocr LANG                  PDF: searchable text recognised in LANG (eng, deu+eng); --deskew: pages straightened first\n"
         "                              --auto-rotate: pages fed sideways or upside down turned upright first\n"
         "  --lossless                  PDF: colour and grey pages Flate-compressed instead of JPEG\n"
         "  --bilevel-flate             PDF: 1-bit pages Flate-compressed instead of CCITT Group 4\n"
         "  -p, --progress              percentage on stderr\n"
         "  -V, --version               -h, --help\n"
         "Exit status: 0 success, 1 failure, 2 usage error.\n");
}
