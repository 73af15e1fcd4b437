// The fuzz target's property on the inputs that found faults in parsers of this kind: deep or
// broken XML, numbers at the edges of their types, regions past the scan area, forms with bad
// escapes; each is refused with a reason or read into a request the source can honour.
#include "fuzz/ShareRequestFuzzTarget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Holds(char parser, const std::string& body) {
  const std::string input = parser + body;
  return ShareRequestParsingHolds(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string Settings(const std::string& inner) {
  return "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
         "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\">" + inner + "</scan:ScanSettings>";
}

std::string Region(const std::string& x, const std::string& y, const std::string& width, const std::string& height) {
  return "<pwg:ScanRegions><pwg:ScanRegion><pwg:XOffset>" + x + "</pwg:XOffset><pwg:YOffset>" + y +
         "</pwg:YOffset><pwg:Width>" + width + "</pwg:Width><pwg:Height>" + height +
         "</pwg:Height></pwg:ScanRegion></pwg:ScanRegions><scan:XResolution>300</scan:XResolution>"
         "<scan:YResolution>300</scan:YResolution><scan:DocumentFormatExt>image/png</scan:DocumentFormatExt>";
}

TEST(ShareRequestParsing, SettingsDocumentsAreRefusedOrHonourable) {
  const std::string cases[] = {
      "",
      "<",
      std::string(5000, '<'),
      Settings(Region("0", "0", "2550", "3300")),
      Settings(Region("2500", "3200", "120", "170")),          // runs past the area within the slack
      Settings(Region("2549", "0", "2147483647", "1")),        // overflows when added
      Settings(Region("-1", "0", "100", "100")),
      Settings(Region("0", "0", "99999999999999999999", "1")),
      Settings(Region("0", "0", "1", "1")),                    // smaller than a pixel
      Settings("<scan:XResolution>300</scan:XResolution><scan:YResolution>600</scan:YResolution>"),
      Settings("<pwg:InputSource>Feeder</pwg:InputSource><scan:Duplex>true</scan:Duplex>"),
  };
  for (const std::string& body : cases) EXPECT_TRUE(Holds('\0', body)) << body;
}

TEST(ShareRequestParsing, FormsAreRefusedOrHonourable) {
  const std::string cases[] = {
      "",
      "&&&=&",
      "%",
      "%4",
      "resolution=300&mode=RGB24&source=Platen&format=image%2Fpng",
      "resolution=300&mode=RGB24&source=Platen&format=image%2Fpng%00",
      "resolution=%3C%2F&mode=%3C!--&source=Platen&format=image%2Fpng",
      "resolution=300&resolution=600",
  };
  for (const std::string& body : cases) EXPECT_TRUE(Holds('\1', body)) << body;
}

}  // namespace
