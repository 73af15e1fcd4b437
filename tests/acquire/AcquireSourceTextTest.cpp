// The raw device string: parsing, writing, and telling it from a plain name.
#include "acquire/AcquireSourceText.h"
#include "framework/OVException.h"
#include "fuzz/RawDeviceStringFuzzTarget.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
  const char* text;
  TOVAcquireSource expected;
};

TEST(AcquireSourceText, ParsesInterfaceTypeLocationAndName) {
  const ParseCase cases[] = {
      {"Flatbed A||0||TWN||SCN", {ovaTwain, 0, "Flatbed A", ovadScanner}},
      {"Cam||2||wia||cam", {ovaWIA, 2, "Cam", ovadCamera}},
      {"Card||7||DCM||DRV", {ovaDCIM, 7, "Card", ovadDrive}},
      {"Phone||3||dcm||dev", {ovaDCIM, 3, "Phone", ovadDevice}},
      {"X||2||TWN||---", {ovaTwain, 2, "X", ovadUnknown}},
      {"X||1||TWN||ZZZ", {ovaTwain, 1, "X", ovadUnknown}},
      // An unknown interface code gives the none record, whatever else the text holds.
      {"X||1||ABC||SCN", {}},
      {"X||abc||---||SCN", {}},
      // Only the first separator of the head splits name from location.
      {"||5||TWN||SCN", {ovaTwain, 5, "", ovadScanner}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToAcquireSource(c.text), c.expected) << c.text;
}

TEST(AcquireSourceText, MalformedTextRaisesInvalidRawDeviceString) {
  for (const char* text : {"A|B||x||TWN||SCN", "NoSeparator||TWN||SCN", "Name||99999999999||TWN||SCN",
                           "Name||1x||WIA||CAM", "||TWN||SCN", "short"}) {
    try {
      StrToAcquireSource(text);
      ADD_FAILURE() << "no exception for " << text;
    } catch (const EOVException& e) {
      EXPECT_EQ(e.Message(), "Invalid Raw Device String") << text;
    }
  }
}

TEST(AcquireSourceText, WritingAndParsingRoundTrip) {
  const TOVAcquireSource sources[] = {
      MakeAcquireSource(ovaTwain, 0, "Flatbed A", ovadScanner),
      MakeAcquireSource(ovaWIA, 12, "Camera | with a bar", ovadCamera),
      MakeAcquireSource(ovaDCIM, 1, "E:", ovadDrive),
      MakeAcquireSource(ovaDCIM, 0, "Phone", ovadDevice),
      MakeAcquireSource(ovaTwain, -1, "Nowhere", ovadUnknown),
  };
  for (const auto& source : sources) {
    const std::string text = AcquireSourceToStr(source);
    EXPECT_TRUE(IsRawDeviceStr(text)) << text;
    EXPECT_EQ(StrToAcquireSource(text), source) << text;
  }
  EXPECT_EQ(AcquireSourceToStr(MakeAcquireSource(ovaTwain, 0, "Flatbed A", ovadScanner)), "Flatbed A||0||TWN||SCN");
  EXPECT_EQ(AcquireSourceToStr(TOVAcquireSource{}), "||-1||---||---");
  // The first separator ends the name, so a name holding one cannot be read back.
  EXPECT_THROW(StrToAcquireSource(AcquireSourceToStr(MakeAcquireSource(ovaWIA, 1, "A||B", ovadCamera))), EOVException);
}

TEST(AcquireSourceText, RecognisesTheSeparatorsBeforeTheCodes) {
  const struct {
    const char* text;
    bool raw;
  } cases[] = {
      {"Flatbed A||0||TWN||SCN", true},
      {"A||0||TWN||SCN", true},  // 14 characters
      {"||1||TWN||SCN", true},   // 13
      {"|1||TWN||SCN", true},    // 12: the separators are where they must be
      {"Short||1", false},       // too short to hold the codes
      {"Flatbed A", false},
      {"Flatbed A||0|TWN||SCN", false},
      {"Flatbed A||0||TWN|SCN", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRawDeviceStr(c.text), c.raw) << c.text;
}

// Inputs the fuzz target found interesting or that sit on an edge of the format.
TEST(AcquireSourceText, EdgeInputsEitherRaiseOrRoundTrip) {
  const std::string inputs[] = {
      std::string("||||||||||||||"),
      std::string("Name\0with nul||1||TWN||SCN", 26),
      std::string("N||-2147483648||WIA||CAM"),
      std::string("N||2147483648||WIA||CAM"),
      std::string("N||+5||DCM||DRV"),
      std::string("N|| 5||DCM||DRV"),
      std::string("N||||TWN||SCN"),
      std::string(5000, '|'),
      std::string(10, 'x'),
      std::string("\xff\xfe||1||TWN||SCN"),
  };
  for (const auto& input : inputs) {
    const auto outcome = RunRawDeviceStringParsing(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    EXPECT_TRUE(outcome.roundTripped) << input;
  }
  const std::string minimum = "N||-2147483648||WIA||CAM";
  EXPECT_EQ(StrToAcquireSource(minimum).Location, -2147483648);
  EXPECT_FALSE(RunRawDeviceStringParsing(reinterpret_cast<const std::uint8_t*>(minimum.data()), minimum.size()).raised);
  const std::string blank = "N|| 5||DCM||DRV";
  EXPECT_TRUE(RunRawDeviceStringParsing(reinterpret_cast<const std::uint8_t*>(blank.data()), blank.size()).raised);
}

}  // namespace

#include "acquire/AcquireSourceNames.h"

namespace {

// One scanner reached through TWAIN and through WIA is told apart by its interface; a name
// that only one interface uses, or that repeats within one interface, stays as it is.
TEST(DistinctSourceNames, NameTheInterfaceOnlyWhereNamesCollideAcrossInterfaces) {
  const std::vector<TOVAcquireSource> sources = {
      MakeAcquireSource(ovaTwain, 0, "Noname frontend-tester", ovadScanner),
      MakeAcquireSource(ovaWIA, 0, "noname FRONTEND-tester", ovadScanner),
      MakeAcquireSource(ovaTwain, 1, "Virtual Flatbed", ovadScanner),
      MakeAcquireSource(ovaTwain, 2, "Virtual Flatbed", ovadScanner),
      MakeAcquireSource(ovaDCIM, 0, "Card", ovadDrive),
  };
  EXPECT_EQ(DistinctSourceNames(sources),
            (std::vector<std::string>{"Noname frontend-tester (TWAIN)", "noname FRONTEND-tester (WIA)",
                                      "Virtual Flatbed", "Virtual Flatbed", "Card"}));
}

}  // namespace
