// The test chart's content at known places, worked out by hand from its description.
#include "virtual-devices/TestChart.h"

#include <gtest/gtest.h>

#include <vector>

namespace virtualscanner {
namespace {

constexpr Rgb16 kWhite{0xFFFF, 0xFFFF, 0xFFFF}, kBlack{0, 0, 0};

// A letter page at the given dpi with no frame offset: 850 x 1100 pixels at 100 dpi.
ChartPage FullPage(double dpi) {
  ChartPage page;
  page.xDpi = page.yDpi = dpi;
  page.width = static_cast<int>(8.5 * dpi);
  page.height = static_cast<int>(11 * dpi);
  return page;
}

TEST(TestChart, ColourBarsAreOneInchEach) {
  const ChartPage page = FullPage(100);
  // At 100 dpi each bar on row 50 is 100 pixels wide. The bars run white, yellow, cyan, green,
  // magenta, red, blue and black, with white again from x = 800. Columns 399/400 and 799/800 test
  // two of the edges.
  const struct {
    int x;
    Rgb16 colour;
  } bars[] = {{0, kWhite},
              {150, {0xFFFF, 0xFFFF, 0}},
              {250, {0, 0xFFFF, 0xFFFF}},
              {399, {0, 0xFFFF, 0}},
              {400, {0xFFFF, 0, 0xFFFF}},
              {550, {0xFFFF, 0, 0}},
              {650, {0, 0, 0xFFFF}},
              {799, kBlack},
              {800, kWhite}};
  for (const auto& bar : bars) EXPECT_EQ(ChartColour(page, bar.x, 50), bar.colour) << bar.x;
}

TEST(TestChart, GreyRampRisesOverEightInches) {
  const ChartPage page = FullPage(100);
  EXPECT_EQ(ChartColour(page, 0, 150), kBlack);
  // Integer arithmetic: 65535 * 400 / 800 = 32767, half of full scale rounded down.
  EXPECT_EQ(ChartColour(page, 400, 150).red, 0xFFFF * 400 / 800);
  EXPECT_EQ(ChartColour(page, 800, 150), kWhite);
  EXPECT_EQ(ChartColour(page, 849, 150), kWhite);
  // Along the ramp, green never falls from one column to the next.
  for (int x = 1; x < 800; ++x) EXPECT_GE(ChartColour(page, x, 150).green, ChartColour(page, x - 1, 150).green);
}

TEST(TestChart, FineLinesAlternateEveryPixel) {
  const ChartPage page = FullPage(100);
  EXPECT_EQ(ChartColour(page, 10, 250), kBlack);  // vertical lines on even columns
  EXPECT_EQ(ChartColour(page, 11, 250), kWhite);
  EXPECT_EQ(ChartColour(page, 500, 250), kBlack);  // horizontal lines on even rows
  EXPECT_EQ(ChartColour(page, 500, 251), kWhite);
}

TEST(TestChart, TheFrameSelectsAPartOfThePage) {
  ChartPage frame = FullPage(100);
  frame.leftInches = 1.5;
  frame.topInches = 0.25;
  // The frame moves the origin by 1.5 and 0.25 inches, which is 150 and 25 pixels at 100 dpi, so
  // frame point (60, 100) reads page point (210, 125).
  EXPECT_EQ(ChartColour(frame, 0, 0), ChartColour(FullPage(100), 150, 25));
  EXPECT_EQ(ChartColour(frame, 60, 100), ChartColour(FullPage(100), 210, 125));
}

TEST(TestChart, MarksLeaveAMarginAndMixInk) {
  const ChartPage page = FullPage(120);
  int ink = 0, paper = 0;
  // At 120 dpi, rows 360 to 599 are the band from 3 to 5 inches. Column 5 must stay white there,
  // and over columns 30 to 999 the ink must exceed a tenth of the paper yet stay below it.
  for (int y = 360; y < 600; ++y) {
    EXPECT_EQ(ChartColour(page, 5, y), kWhite) << "left margin";
    for (int x = 30; x < 1000; ++x) (ChartColour(page, x, y) == kBlack ? ink : paper)++;
  }
  EXPECT_GT(ink, paper / 10);
  EXPECT_GT(paper, ink);
}

struct RowCase {
  const char* name;
  std::uint16_t type, depth;
  bool vanilla;
  std::vector<std::uint8_t> firstBytes;  // of the row through the yellow bar at x = 100..
};

class ChartRows : public testing::TestWithParam<RowCase> {};

TEST_P(ChartRows, PackSamplesAsTheProtocolSends) {
  const RowCase& c = GetParam();
  ChartPage page = FullPage(100);
  page.leftInches = 1.0;  // start on the yellow bar
  // A 1-inch offset at 100 dpi starts the 16-pixel row at page x = 100, on the yellow bar. The row
  // is packed into (16 * depth + 7) / 8 bytes: 2 for bilevel, 48 for Rgb24.
  page.width = 16;
  page.pixelType = c.type;
  page.bitDepth = c.depth;
  page.vanilla = c.vanilla;
  std::vector<std::uint8_t> row(ChartBytesPerRow(page));
  EXPECT_EQ(row.size(), (16u * c.depth + 7) / 8);
  RenderChartRow(page, 10, row);
  ASSERT_GE(row.size(), c.firstBytes.size());
  EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + c.firstBytes.size()), c.firstBytes);
}

// Yellow (0xFFFF, 0xFFFF, 0) has luminance (299 + 587) * 65535 / 1000 = 58064 = 0xE2D0.
INSTANTIATE_TEST_SUITE_P(Table, ChartRows,
                         testing::Values(RowCase{"Rgb24", 2, 24, false, {0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00}},
                                         RowCase{"Rgb48", 2, 48, false, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
                                         RowCase{"Grey8", 1, 8, false, {0xE2, 0xE2}},
                                         RowCase{"Grey8Vanilla", 1, 8, true, {0x1D, 0x1D}},
                                         RowCase{"Grey16LittleEndian", 1, 16, false, {0xD0, 0xE2}},
                                         RowCase{"BilevelWhiteIsOne", 0, 1, false, {0xFF, 0xFF}},
                                         RowCase{"BilevelVanillaWhiteIsZero", 0, 1, true, {0x00, 0x00}}),
                         [](const testing::TestParamInfo<RowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace virtualscanner
