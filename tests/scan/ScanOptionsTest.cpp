// The scan command's pieces in-process: option parsing, the choice of a source by name,
// fitting values to what a source offers, and the pending output file.
#include "framework/OVException.h"
#include "io/FileFormatRegistry.h"
#include "formats/RegisterFormats.h"
#include "scan/ScanOptions.h"
#include "scan/SourceChoice.h"
#include "scan/ValueNegotiation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The formats of this library, in a registry of the test's own.
const TOVFileFormats& Formats() {
  static const TOVFileFormats formats = [] {
    TOVFileFormats registry;
    RegisterFileFormats(registry);
    return registry;
  }();
  return formats;
}

TScanOptionsResult Parse(std::vector<std::string> arguments) { return ParseScanOptions(arguments, Formats()); }

TEST(ScanOptions, ReadsValuesInBothSpellings) {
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
  EXPECT_EQ(o.xResolution, 310);
  EXPECT_EQ(o.yResolution, 310);
  EXPECT_EQ(o.mode, TScanMode::Gray);
  EXPECT_EQ(o.depth, 16);
  EXPECT_EQ(o.left, 10);
  EXPECT_EQ(o.top, 5.5);
  EXPECT_EQ(o.width, 100);
  EXPECT_EQ(o.height, 50);
  EXPECT_EQ(o.source, TScanSourceKind::AdfDuplex);
  EXPECT_EQ(o.transfer, TScanTransfer::File);
  EXPECT_EQ(o.format, "tiff");  // from the extension, case-insensitive
  EXPECT_TRUE(o.progress);
  EXPECT_EQ(o.batchCount, 3);
}

TEST(ScanOptions, BadValuesAreUsageErrorsNamingTheOption) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--resolution", "abc"}, "--resolution"},
      {{"--resolution", "-300"}, "--resolution"},
      {{"--x-resolution", "0"}, "--x-resolution"},
      {{"--mode", "sepia"}, "--mode"},
      {{"--depth", "0"}, "--depth"},
      {{"-x", "0"}, "-x"},
      {{"-l", "-1"}, "-l"},
      {{"--source", "drum"}, "--source"},
      {{"--transfer", "carrier pigeon"}, "--transfer"},
      {{"--format", "gif"}, "--format"},
      {{"--batch=page.pnm"}, "--batch"},
      {{"--batch=page%s%d.pnm"}, "--batch"},
      {{"--batch-count", "0"}, "--batch-count"},
      {{"--resolution"}, "--resolution"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"-L=1"}, "-L=1"},
      {{"-o", "scan.xyz"}, "scan.xyz"},
      {{"--batch", "-o", "pages.png"}, "--batch"},
  };
  for (const auto& [arguments, named] : cases) {
    const auto result = Parse(arguments);
    EXPECT_NE(result.error.find(named), std::string::npos)
        << ::testing::PrintToString(arguments) << ": " << result.error;
  }
}

TEST(ScanOptions, FormatFollowsTheExtensionUnlessGiven) {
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

TEST(SourceChoice, ExactNameThenUniquePrefix) {
  const std::vector<std::string> names{"Virtual Flatbed", "Virtual Feeder", "Virtual"};
  struct Case {
    std::string requested;
    int index;
    std::vector<std::string> listed;  // names the error must mention
  };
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
  EXPECT_EQ(NearestOffered(list, 310), 300);
  EXPECT_EQ(NearestOffered(list, 10), 75);
  EXPECT_EQ(NearestOffered(list, 5000), 600);
  TOVDoubleList range;
  range.SetRangeMin(50);
  range.SetRangeMax(1200);
  range.SetRangeStep(25);
  EXPECT_EQ(NearestOffered(range, 310), 300);
  EXPECT_EQ(NearestOffered(range, 20), 50);
  EXPECT_EQ(NearestOffered(range, 2400), 1200);
  TOVDoubleList nothing;
  EXPECT_EQ(NearestOffered(nothing, 310), std::nullopt);
  EXPECT_EQ(ChangeNote("resolution", 310, 300), "resolution 310 \u2192 300");
  EXPECT_EQ(ChangeNote("resolution", 300, 300), "");
  EXPECT_EQ(ChangeNote("frame width", 300, 215.9), "frame width 300 \u2192 215.9");
}

}  // namespace
