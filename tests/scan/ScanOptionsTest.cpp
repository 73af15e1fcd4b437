// The scan command's pieces in-process: option parsing, the choice of a source by name,
// fitting values to what a source offers, and the pending output file.
#include "framework/OVException.h"
#include "io/FileFormatRegistry.h"
#include "formats/RegisterFormats.h"
#include "scan/DeviceListing.h"
#include "scan/SaneVectorValue.h"
#include "scan/ScanOptions.h"
#include "sane/SaneSourceNames.h"
#include "scan/SourceChoice.h"
#include "scan/ValueNegotiation.h"
#include "support/RegisteredFormats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using test_support::RegisteredFormats;

// Parses against the registered formats, so extensions and --format names resolve as the command
// itself would resolve them.
TScanOptionsResult Parse(std::vector<std::string> arguments) { return ParseScanOptions(arguments, RegisteredFormats()); }

TEST(ScanOptions, ReadsValuesInBothSpellings) {
  // Mixes the three spellings: short options with a separate value, long options with a separate
  // value, and long options with an inline `=value`.
  const auto result = Parse({"-d",
                             "Flat",
                             "--resolution=310",
                             "--mode",
                             "GRAY",
                             "--depth",
                             "16",
                             "-l",
                             "10",
                             "-t",
                             "5.5",
                             "-x",
                             "100",
                             "-y",
                             "50",
                             "--source",
                             "adf duplex",
                             "--transfer",
                             "File",
                             "-o",
                             "page.TIFF",
                             "-p",
                             "--batch-count",
                             "3"});
  ASSERT_EQ(result.error, "");
  const TScanOptions& o = result.options;
  EXPECT_EQ(o.deviceName, "Flat");
  // A single --resolution sets both axes.
  EXPECT_EQ(o.xResolution, 310);
  EXPECT_EQ(o.yResolution, 310);
  EXPECT_EQ(o.mode, TScanMode::Gray);
  EXPECT_EQ(o.depth, 16);
  EXPECT_EQ(o.left, 10);
  EXPECT_EQ(o.top, 5.5);
  EXPECT_EQ(o.width, 100);
  EXPECT_EQ(o.height, 50);
  // The source name is matched without regard to case.
  EXPECT_EQ(o.source, TScanSourceKind::AdfDuplex);
  EXPECT_EQ(o.transfer, TScanTransfer::File);
  EXPECT_EQ(o.format, "tiff");  // from the extension, case-insensitive
  EXPECT_TRUE(o.progress);
  EXPECT_EQ(o.batchCount, 3);
}

// A mode other than the three every source has is the device's own (Halftone, a backend's
// names, auto): checked by the device, under its SANE name, in the order given.
TEST(ScanOptions, OtherModesAreTheDevicesToCheck) {
  // The mode is left unset and passed to the device under its SANE name, "mode", second after
  // --test-picture.
  const auto result = Parse({"--test-picture", "Grid", "--mode", "Halftone"});
  ASSERT_EQ(result.error, "");
  EXPECT_FALSE(result.options.mode);
  ASSERT_EQ(result.options.backendOptions.size(), 2u);
  EXPECT_EQ(result.options.backendOptions[1].name, "mode");
  EXPECT_EQ(result.options.backendOptions[1].value, "Halftone");
  EXPECT_FALSE(result.options.backendOptions[1].standard);
  // Ours keep their place among the device's (an option they make active may follow), by
  // SANE's names, and are no device options of their own.
  const auto ordered = Parse({"--mode", "colour", "--three-pass=yes", "--resolution", "75"});
  ASSERT_EQ(ordered.error, "");
  const auto& options = ordered.options.backendOptions;
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].name + "=" + options[0].value.value_or("") + (options[0].standard ? " ours" : ""), "mode=Color ours");
  EXPECT_FALSE(options[1].standard);
  EXPECT_EQ(options[2].name + "=" + options[2].value.value_or("") + (options[2].standard ? " ours" : ""), "resolution=75 ours");
  // With only standard entries in the list, nothing counts as a device option.
  EXPECT_FALSE(HasDeviceOptions(Parse({"--mode", "Gray", "--resolution", "75"}).options.backendOptions));
}

TEST(ScanOptions, BadValuesAreUsageErrorsNamingTheOption) {
  // The error must name the option or value at fault; --ocr with PNG output names the required
  // "--format pdf", and an unknown extension names the file.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--resolution", "abc"}, "--resolution"},
      {{"--resolution", "-300"}, "--resolution"},
      {{"--x-resolution", "0"}, "--x-resolution"},
      {{"--depth", "0"}, "--depth"},
      {{"-x", "0"}, "-x"},
      {{"-l", "-1"}, "-l"},
      {{"--source", "drum"}, "--source"},
      {{"--transfer", "carrier pigeon"}, "--transfer"},
      {{"--format", "gif"}, "--format"},
      {{"--batch=page%s%d.pnm"}, "--batch"},
      {{"--batch=p%d-%d.pnm"}, "--batch"},
      {{"--batch=p%n.pnm"}, "--batch"},
      {{"--batch=p%999999999d.pnm"}, "--batch"},
      {{"--batch-count", "0"}, "--batch-count"},
      {{"--resolution"}, "--resolution"},
      {{"-L=1"}, "-L=1"},
      {{"-o", "scan.xyz"}, "scan.xyz"},
      {{"--batch", "-o", "pages.png"}, "--batch"},
      {{"--deskew", "-o", "doc.pdf"}, "--deskew"},
      {{"--auto-rotate", "-o", "doc.pdf"}, "--auto-rotate"},
      {{"--ocr", "eng", "-o", "page.png"}, "--format pdf"},
  };
  for (const auto& [arguments, named] : cases) {
    const auto result = Parse(arguments);
    EXPECT_NE(result.error.find(named), std::string::npos)
        << ::testing::PrintToString(arguments) << ": " << result.error;
  }
}

TEST(ScanOptions, FormatFollowsTheExtensionUnlessGiven) {
  // .pgm maps to the pnm writer, .tif to tiff, and an explicit --format wins over an unknown
  // extension such as .out.
  EXPECT_EQ(Parse({"-o", "a.png"}).options.format, "png");
  EXPECT_EQ(Parse({"-o", "a.pgm"}).options.format, "pnm");
  EXPECT_EQ(Parse({"-o", "a.jpeg"}).options.format, "jpeg");
  EXPECT_EQ(Parse({"-o", "a.tif"}).options.format, "tiff");
  EXPECT_EQ(Parse({"--format", "png", "-o", "a.out"}).options.format, "png");
  EXPECT_EQ(Parse({}).options.format, "");  // PNM to standard output
  // A batch's files are named by the pattern, and PNG pages were once written as PNM there.
  EXPECT_EQ(Parse({"--batch=scan-%d.png"}).options.format, "png");
  EXPECT_EQ(Parse({"--batch=scan-%d.TIFF"}).options.format, "tiff");
  EXPECT_EQ(Parse({"--format", "jpeg", "--batch=scan-%d.png"}).options.format, "jpeg");
  EXPECT_EQ(Parse({"--batch=scan-%d.raw"}).options.format, "");
  EXPECT_EQ(Parse({"--batch"}).options.format, "");
}

// The established command's batch options: printf forms, a pattern without a number, the
// numbering options, and every batch option asking for a batch.
TEST(ScanOptions, BatchPatternsAndNumbering) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> names;  // pages 1, 2, 3 as the options number them
  };
  // Page n is named from batchStart + n * batchIncrement; e.g. --batch-double gives 1, 3, 5, and
  // "x%-3xy" with start 2 and step 8 prints 2, 10, 18 in hex, left-aligned in three columns.
  const std::vector<Case> cases = {
      {{"--batch=p%03d.pnm"}, {"p001.pnm", "p002.pnm", "p003.pnm"}},
      {{"--batch=name.pnm"}, {"name.pnm", "name.pnm", "name.pnm"}},
      {{"--batch=100%%-%d.pnm", "--batch-start=7"}, {"100%-7.pnm", "100%-8.pnm", "100%-9.pnm"}},
      {{"--batch=q%i.pnm", "--batch-double"}, {"q1.pnm", "q3.pnm", "q5.pnm"}},
      {{"--batch=x%-3xy", "--batch-increment", "8", "--batch-start", "2"}, {"x2  y", "xa  y", "x12 y"}},
      {{"-b", "--batch-start=5"}, {"out5.pnm", "out6.pnm", "out7.pnm"}},
      {{"--batch-count=2"}, {"out1.pnm", "out2.pnm", "out3.pnm"}},
      {{"--batch-prompt"}, {"out1.pnm", "out2.pnm", "out3.pnm"}},
      {{"--batch=%0100d"}, {std::string(99, '0') + "1", std::string(99, '0') + "2", std::string(99, '0') + "3"}},
  };
  for (const auto& c : cases) {
    const auto result = Parse(c.arguments);
    ASSERT_EQ(result.error, "") << ::testing::PrintToString(c.arguments);
    const TScanOptions& o = result.options;
    EXPECT_TRUE(o.batch) << ::testing::PrintToString(c.arguments);
    // Without a pattern the test names pages by the same default pattern the expected names
    // assume.
    const std::string pattern = o.batchPattern.empty() ? "out%d.pnm" : o.batchPattern;
    for (int page = 0; page < 3; ++page)
      EXPECT_EQ(BatchFileName(pattern, o.batchStart + page * o.batchIncrement), c.names[page])
          << ::testing::PrintToString(c.arguments);
  }
  // -f sets the list format and also asks for a device list.
  const auto flags = Parse({"-n", "-V", "-f", "%d%n"}).options;
  EXPECT_TRUE(flags.dontScan && flags.version && flags.listDevices);
  EXPECT_EQ(flags.listFormat, "%d%n");
}

TEST(DeviceListing, EachConversionAndControlCharactersReplaced) {
  // The escape byte in the model is replaced by '?', while the text after it is kept.
  const TListedDevice device{"test:0", "Noname", "frontend\x1b[2J", "virtual device"};
  EXPECT_EQ(FormatListedDevice(kDefaultDeviceListFormat, device, 0),
            "device `test:0' is a Noname frontend?[2J virtual device\n");
  // %i is the index passed in, %d the name, %v vendor, %m model, %t type, %% a single percent sign
  // and %n a newline; an unknown conversion such as %q is copied as is.
  EXPECT_EQ(FormatListedDevice("%i|%d|%v|%m|%t|%%|%q|%n", device, 3),
            "3|test:0|Noname|frontend?[2J|virtual device|%|%q|\n");
  // A lone trailing percent sign is kept unchanged.
  EXPECT_EQ(FormatListedDevice("end%", device, 0), "end%");
}

// Long options the command does not know are a SANE device's own: a value inline, or the next
// argument unless that is an option (a negative number is a value), or none (a switch).
TEST(ScanOptions, UnknownLongOptionsAreKeptForTheDevice) {
  // --hand-scanner and --read-limit get no value because an option follows each; -5 is taken as a
  // value because it is a number; --empty= gives an empty string, not no value.
  const auto result = Parse({"--test-picture", "Grid", "--three-pass=yes", "--hand-scanner", "--ppl-loss", "-5",
                             "--read-limit", "-o", "x.pnm", "--empty="});
  ASSERT_EQ(result.error, "");
  const auto& options = result.options.backendOptions;
  ASSERT_EQ(options.size(), 6u);
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
      {"test-picture", "Grid"}, {"three-pass", "yes"}, {"hand-scanner", std::nullopt},
      {"ppl-loss", "-5"},       {"read-limit", std::nullopt}, {"empty", ""}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(options[i].name, expected[i].first);
    EXPECT_EQ(options[i].value, expected[i].second) << options[i].name;
  }
  // -o after an unknown switch is still parsed as the command's own option.
  EXPECT_EQ(result.options.outputFile, "x.pnm");
  EXPECT_NE(Parse({"-q"}).error.find("-q"), std::string::npos) << "short options are ours alone";
}

// SANE's device names: the name, or the backend alone for its first device; each device is
// the SANE source listed for it under the rule that source names its devices by.
TEST(SourceChoice, SaneNamesMapToTheirSources) {
  // TwainSourceNames gives "vendor model"; a repeat gets " #2", an empty model leaves a trailing
  // space, and an entry with no vendor falls back to the SANE name.
  const std::vector<sanecommon::SaneDeviceInfo> devices = {{"test:0", "Noname", "frontend-tester", "virtual device"},
                                                           {"test:1", "Noname", "frontend-tester", "virtual device"},
                                                           {"net:host:test:0", "Noname", "", ""},
                                                           {"v4l:/dev/video0", "", "", ""}};
  EXPECT_EQ(sanecommon::TwainSourceNames(devices),
            (std::vector<std::string>{"Noname frontend-tester", "Noname frontend-tester #2", "Noname ",
                                      "v4l:/dev/video0"}));
  std::vector<std::string> saneNames;
  for (const auto& device : devices) saneNames.push_back(device.name);
  // A backend name alone picks its first device ("test" gives 0, "net" gives 2); a partial backend
  // ("tes"), a middle component ("host"), a missing device, an empty string or a source name all
  // give -1.
  const std::vector<std::pair<std::string, int>> cases = {{"test", 0},  {"test:1", 1}, {"test:0", 0}, {"net", 2},
                                                          {"v4l", 3},   {"test:2", -1}, {"tes", -1},  {"", -1},
                                                          {"host", -1}, {"Noname frontend-tester", -1}};
  for (const auto& [requested, index] : cases) EXPECT_EQ(ChooseSaneDevice(saneNames, requested), index) << requested;
}

TEST(SourceChoice, ExactNameThenUniquePrefix) {
  const std::vector<std::string> names{"Virtual Flatbed", "Virtual Feeder", "Virtual"};
  struct Case {
    std::string requested;
    int index;
    std::vector<std::string> listed;  // names the error must mention
  };
  // An exact match is tried first, then a case-insensitive prefix that only one name has; an
  // ambiguous or unknown request returns -1 with the candidates quoted in the error.
  const std::vector<Case> cases = {
      {"Virtual", 2, {}},     // exact wins over being a prefix of two others
      {"virtual fl", 0, {}},  // prefix, case-insensitive
      {"Virtual Fe", 1, {}},
      {"Virtual F", -1, {"Virtual Flatbed", "Virtual Feeder"}},
      {"Scanner", -1, {"Virtual Flatbed", "Virtual Feeder", "Virtual"}},
      {"", -1, {"Virtual Flatbed"}},
  };
  for (const auto& c : cases) {
    const TSourceChoice choice = ChooseSource(names, c.requested);
    EXPECT_EQ(choice.index, c.index) << c.requested;
    for (const auto& name : c.listed)
      EXPECT_NE(choice.error.find("\"" + name + "\""), std::string::npos) << c.requested << ": " << choice.error;
  }
}

TEST(ValueNegotiation, NearestOfferedValueFromListOrRange) {
  TOVDoubleList list;
  for (double dpi : {75.0, 150.0, 300.0, 600.0}) list.Add(dpi);
  // From a list, the nearest element is chosen, so values outside the list are clamped to its
  // ends.
  EXPECT_EQ(NearestOffered(list, 310), 300);
  EXPECT_EQ(NearestOffered(list, 10), 75);
  EXPECT_EQ(NearestOffered(list, 5000), 600);
  TOVDoubleList range;
  range.SetRangeMin(50);
  range.SetRangeMax(1200);
  range.SetRangeStep(25);
  // From a range, values lie on steps from the minimum: 310 falls between 300 and 325 and is
  // closer to 300; values outside are clamped to 50 or 1200.
  EXPECT_EQ(NearestOffered(range, 310), 300);
  EXPECT_EQ(NearestOffered(range, 20), 50);
  EXPECT_EQ(NearestOffered(range, 2400), 1200);
  TOVDoubleList nothing;
  // An empty constraint offers nothing to fit to.
  EXPECT_EQ(NearestOffered(nothing, 310), std::nullopt);
  EXPECT_EQ(ChangeNote("resolution", 310, 300), "resolution 310 \u2192 300");
  // An unchanged value gives no note.
  EXPECT_EQ(ChangeNote("resolution", 300, 300), "");
  EXPECT_EQ(ChangeNote("frame width", 300, 215.9), "frame width 300 \u2192 215.9");
}

// A list option's value in the established command's form: indexes, interpolation between two
// elements, elements left out as 0, fixed-point elements and the faults it names.
TEST(ScanOptions, ListOptionValuesInTheEstablishedForm) {
  SANE_Option_Descriptor ints{};
  ints.type = SANE_TYPE_INT;
  // The descriptor's size in words sets the element count: six SANE_Words for the integer option,
  // three for the fixed one.
  ints.size = 6 * sizeof(SANE_Word);
  SANE_Option_Descriptor fixed = ints;
  fixed.type = SANE_TYPE_FIXED;
  fixed.size = 3 * sizeof(SANE_Word);
  struct Case {
    const SANE_Option_Descriptor* option;
    std::string text;
    std::vector<double> values;  // empty: refused with `error` in the message
    std::string error;
  };
  // "[0]0-[5]255" spreads 255 evenly over five steps of 51; in "0-[3]3,[5]-7" index 4 is never
  // given and stays 0; the unit "mm" passed to the parser is accepted after a number.
  const Case cases[] = {
      {&ints, "1,2,3", {1, 2, 3, 0, 0, 0}, ""},
      {&ints, "[0]0-[5]255", {0, 51, 102, 153, 204, 255}, ""},
      {&ints, "0-[3]3,[5]-7", {0, 1, 2, 3, 0, -7}, ""},
      {&ints, "[4]9", {0, 0, 0, 0, 9, 0}, ""},
      {&ints, "10mm,20mm", {10, 20, 0, 0, 0, 0}, ""},
      {&fixed, "0.5-[2]1.5", {0.5, 1.0, 1.5}, ""},
      {&ints, "[6]1", {}, "index 6 out of range [0..5]"},
      {&ints, "1,2,3,4,5,6,7", {}, "index 6 out of range [0..5]"},
      {&ints, "[2 1", {}, "closing bracket missing"},
      {&ints, "1;2", {}, "illegal separator (rest of option: ;2)"},
      {&ints, "1,x", {}, "bad option value (rest of option: x)"},
      {&ints, "", {}, "bad option value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    // Returns no vector on failure and leaves the reason in `error`.
    const auto values = ParseSaneVector(*c.option, c.text, "mm", error);
    if (c.values.empty()) {
      EXPECT_FALSE(values);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      ASSERT_TRUE(values) << error;
      EXPECT_EQ(*values, c.values);
    }
  }
}

}  // namespace
