// The settings text the SANE source keeps and the scan command writes: what one writes, the
// other reads back value for value, and a malformed text is refused whole.
#include "sane/SaneSettingsText.h"

#include <gtest/gtest.h>

namespace {

using sanecommon::ReadSettings;
using sanecommon::SettingsWriter;

// The writer refuses the string with a line break and adds no option for it, so four options come
// back and not five. Each index below follows the order in which the calls were made.
TEST(SaneSettingsTextTest, EveryKindOfValueReadsBackAsWritten) {
  SettingsWriter writer;
  writer.Device("net:host:1 a");
  writer.TransferCount(-1);
  EXPECT_TRUE(writer.String("test picture", "Color: 2 lines"));
  EXPECT_FALSE(writer.String("two-lines", "a\nb")) << "a line break would end the line early";
  // 0.1 + 0.2 is not exactly 0.3 as a double, so an exact match after reading back shows that the
  // text keeps every significant digit.
  writer.Number("resolution", 0.1 + 0.2);
  writer.Numbers("red-gamma-table", {0, 128.5, 255});
  writer.Automatic("brightness");

  const auto settings = ReadSettings(writer.Text());
  ASSERT_TRUE(settings.has_value()) << writer.Text();
  EXPECT_EQ(settings->device, "net:host:1 a");
  EXPECT_EQ(settings->transferCount, -1);
  ASSERT_EQ(settings->options.size(), 4u);
  EXPECT_TRUE(settings->options[0].isString);
  EXPECT_EQ(settings->options[0].name, "test picture");
  EXPECT_EQ(settings->options[0].text, "Color: 2 lines");
  EXPECT_EQ(settings->options[1].number, 0.1 + 0.2) << "every digit of the double";
  EXPECT_EQ(settings->options[2].elements, (std::vector<double>{0, 128.5, 255}));
  EXPECT_TRUE(settings->options[3].automatic);
}

TEST(SaneSettingsTextTest, AMalformedTextIsRefusedWhole) {
  const std::string header = "sane-source-settings 1\n";
  // Each text breaks one rule. Version 2 is an unknown header. "9:Gray" has a length prefix longer
  // than its four characters. nan is not a number. "extra" follows the value. An array says 3
  // elements but gives 2. The transfer count is 0. "colour" is an unknown key. The length 99999999
  // runs past the text.
  for (const std::string& text :
       {std::string("sane-source-settings 2\n"), header + "option 4:mode s 9:Gray\n",
        header + "option 10:resolution n nan\n", header + "option 10:resolution n 300 extra\n",
        header + "option 5:gamma a 3 1 2\n", header + "xfercount 0\n", header + "colour 3\n",
        header + "option 99999999:x n 1\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ReadSettings(text).has_value());
  }
}

}  // namespace
