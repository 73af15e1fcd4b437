// The scan command takes its formats from the registry alone: a format registered there (here a
// writer of the test's own) is named by --help, taken by --format and told by its extension,
// without any change to the command.
#include "formats/RegisterFormats.h"
#include "io/FileFormatRegistry.h"
#include "scan/ScanOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Writes nothing; the command's options only need it to exist.
std::unique_ptr<TOVPageWriter> CreateNoWriter(TStream&, const TOVWriterOptions&) { return nullptr; }

TOVFileFormatInfo TestFormat(int fileType, const std::string& name, const std::string& extensions) {
  TOVFileFormatInfo info;
  info.FileType = fileType;
  info.FullName = "Test " + name;
  info.Extensions = extensions;
  info.SuitableExtension = extensions.substr(0, extensions.find(';'));
  info.InternalFormat = false;
  return info;
}

TEST(ScanFormats, AFormatAddedToTheRegistryIsOfferedByTheCommand) {
  TOVFileFormats formats;
  RegisterFileFormats(formats);
  const std::string before = ScanUsage(formats);
  EXPECT_EQ(before.find("xpage"), std::string::npos);
  EXPECT_FALSE(ParseScanOptions({"-o", "a.xpg"}, formats).error.empty());

  ASSERT_TRUE(formats.Register(TestFormat(9001, "xpage", "XPG;xpage")));
  ASSERT_TRUE(formats.SetPageWriter(9001, "xpage", CreateNoWriter, true, false));
  // A second one that takes a single page per file.
  ASSERT_TRUE(formats.Register(TestFormat(9002, "ypage", "ypg")));
  ASSERT_TRUE(formats.SetPageWriter(9002, "ypage", CreateNoWriter, false, false));

  const std::string usage = ScanUsage(formats);
  const auto line = [&](const std::string& start) {
    const std::size_t at = usage.find(start);
    return at == std::string::npos ? std::string() : usage.substr(at, usage.find('\n', at) - at);
  };
  EXPECT_NE(line("  -o, --output-file").find("|xpage|ypage"), std::string::npos) << usage;
  EXPECT_NE(line("  extensions:").find(".xpg .xpage"), std::string::npos) << usage;
  EXPECT_NE(line("  extensions:").find(".ypg"), std::string::npos) << usage;
  EXPECT_NE(line("  pages in one -o file:").find("xpage"), std::string::npos) << usage;
  EXPECT_EQ(line("  pages in one -o file:").find("ypage"), std::string::npos) << usage;

  struct Case {
    std::vector<std::string> arguments;
    std::string format;
  };
  const Case cases[] = {
      {{"-o", "scan.xpg"}, "xpage"},        {{"-o", "scan.XPAGE"}, "xpage"},
      {{"--format", "XPAGE", "-o", "scan.out"}, "xpage"}, {{"--batch=p%d.ypg"}, "ypage"},
      {{"--source", "ADF", "--batch", "-o", "all.xpg"}, "xpage"},
  };
  for (const Case& c : cases) {
    const TScanOptionsResult parsed = ParseScanOptions(c.arguments, formats);
    EXPECT_EQ(parsed.error, "") << c.arguments[1];
    EXPECT_EQ(parsed.options.format, c.format) << c.arguments[1];
  }
  // A single-page format does not collect a batch into one file.
  EXPECT_NE(ParseScanOptions({"--batch", "-o", "all.ypg"}, formats).error.find("xpage"), std::string::npos);

  // Taken out again, it is gone from the command too.
  ASSERT_TRUE(formats.Unregister(9001));
  EXPECT_EQ(ScanUsage(formats).find("xpage"), std::string::npos);
  EXPECT_FALSE(ParseScanOptions({"-o", "a.xpg"}, formats).error.empty());
}

}  // namespace
