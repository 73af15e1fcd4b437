// The TXT record a shared source is announced with: the keys clients read, from what the
// source can scan, and values that fit a TXT string.
#include "share/UscanTxtRecord.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Copying into a map loses the record's order and keeps only the first of repeated keys, so the
// order test walks the record itself.
std::map<std::string, std::string> AsMap(const TTxtRecord& record) { return {record.begin(), record.end()}; }

// Resolutions 75 and 300 and a 2550 by 3300 area are fixed; only the modes, feeder and duplex vary
// per test.
TSharedSource Source(std::vector<TEsclColorMode> modes, bool feeder, bool duplex) {
  TSharedSource source;
  source.name = "Virtual Feeder";
  source.pathName = "virtual-feeder";
  source.uuid = "5f3c2d1e-0000-5000-8000-000000000001";
  source.capabilities = {{75, 300}, std::move(modes), 2550, 3300, feeder, duplex};
  return source;
}

TEST(UscanTxtRecord, KeysInOrderFromTheSourcesCapabilities) {
  const std::vector<TFormatOffer> formats{{"image/jpeg", nullptr}, {"image/png", nullptr}, {"application/pdf", nullptr}};
  const TTxtRecord record =
      UscanTxtRecord(Source({TEsclColorMode::BlackAndWhite1, TEsclColorMode::Grayscale8, TEsclColorMode::RGB24}, true, true),
                     "/eSCL/virtual-feeder", formats, "http://scanhost.local:8090/");
  std::vector<std::string> keys;
  for (const auto& [key, value] : record) keys.push_back(key);
  // "cs" comes out as color, grayscale, binary even though the modes were given binary first, and
  // "is" gains "adf" because the feeder flag is set.
  EXPECT_EQ(keys, (std::vector<std::string>{"txtvers", "ty", "uuid", "rs", "is", "cs", "pdl", "duplex", "adminurl", "note"}));
  const auto values = AsMap(record);
  EXPECT_EQ(values.at("txtvers"), "1");
  EXPECT_EQ(values.at("ty"), "Virtual Feeder");
  EXPECT_EQ(values.at("uuid"), "5f3c2d1e-0000-5000-8000-000000000001");
  EXPECT_EQ(values.at("rs"), "eSCL/virtual-feeder");
  EXPECT_EQ(values.at("is"), "platen,adf");
  EXPECT_EQ(values.at("cs"), "color,grayscale,binary");
  EXPECT_EQ(values.at("pdl"), "image/jpeg,image/png,application/pdf");
  EXPECT_EQ(values.at("duplex"), "T");
  EXPECT_EQ(values.at("adminurl"), "http://scanhost.local:8090/");
}

TEST(UscanTxtRecord, AFlatbedOfFewerModesAndTheConventionalPath) {
  struct Case {
    std::vector<TEsclColorMode> modes;
    const char* colorSpaces;
  };
  // Bit depth does not show in "cs": Grayscale16 still gives "grayscale" and RGB48 gives "color".
  const Case cases[] = {{{TEsclColorMode::Grayscale16}, "grayscale"},
                        {{TEsclColorMode::RGB48, TEsclColorMode::BlackAndWhite1}, "color,binary"}};
  for (const Case& c : cases) {
    const auto values = AsMap(UscanTxtRecord(Source(c.modes, false, false), "/eSCL", {{"image/png", nullptr}}, ""));
    EXPECT_EQ(values.at("cs"), c.colorSpaces);
    // "rs" is the given path without its leading slash.
    EXPECT_EQ(values.at("rs"), "eSCL");
    EXPECT_EQ(values.at("is"), "platen");
    EXPECT_EQ(values.at("duplex"), "F");
    EXPECT_EQ(values.at("pdl"), "image/png");
  }
}

TEST(UscanTxtRecord, ALongNameIsCutToATxtStringAtACharacterBoundary) {
  TSharedSource source = Source({TEsclColorMode::RGB24}, false, false);
  source.name = std::string(250, 'a') + "\xC3\xA9\xC3\xA9";  // "ty=" + 250 + two 2-byte characters
  // No formats and an empty admin URL are passed; only the name's length is under test.
  const auto values = AsMap(UscanTxtRecord(source, "/eSCL", {}, ""));
  // 255 bytes in all: "ty=" and 252 of the value, which would split the second character.
  EXPECT_EQ(values.at("ty"), std::string(250, 'a') + "\xC3\xA9");
}

}  // namespace
