// A source from state 4 to 7 and back: enabling, notifications, image information, memory
// and native transfers, pending counts and the scripted behaviours of the virtual devices.
#include "TwainTestSession.h"

#include "platform/GlobalMemory.h"
#include "platform/MessageQueue.h"
#include "virtual-devices/TestChart.h"
#include "twaindsm/DsmHooks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace drivertests {
namespace {

using virtualscanner::ChartBytesPerRow;
using virtualscanner::ChartPage;
using virtualscanner::RenderChartRow;

// A small frame that still crosses every band of the chart: bars, ramp, lines and marks.
constexpr double kLeft = 0.3, kTop = 0.5, kRight = 1.7, kBottom = 3.6, kDpi = 50;

// Mirrors the frame Prepare sets: 1.7 - 0.3 = 1.4 inches and 3.6 - 0.5 = 3.1 inches at 50 dpi give
// 70 x 155 pixels, rendered from the same offsets.
ChartPage ExpectedPage(TW_UINT16 pixelType, TW_UINT16 bitDepth, bool vanilla = false) {
  ChartPage page;
  page.xDpi = page.yDpi = kDpi;
  page.leftInches = kLeft;
  page.topInches = kTop;
  page.width = 70;    // 1.4" at 50 dpi
  page.height = 155;  // 3.1" at 50 dpi
  page.pixelType = pixelType;
  page.bitDepth = bitDepth;
  page.vanilla = vanilla;
  return page;
}

std::vector<std::uint8_t> ExpectedPixels(const ChartPage& page) {
  // Rows sit back to back at ChartBytesPerRow each, with no padding; this is the layout the memory
  // transfers are compared against, for example 155 rows of 210 bytes for Rgb24.
  const std::size_t stride = ChartBytesPerRow(page);
  std::vector<std::uint8_t> pixels(stride * page.height);
  for (int y = 0; y < page.height; ++y) RenderChartRow(page, y, std::span<std::uint8_t>(&pixels[y * stride], stride));
  return pixels;
}

// Opens `device`, sets a small frame at 50 dpi and the pixel type and depth.
void Prepare(TwainTestSession& session, const std::string& device, TW_UINT16 pixelType = TWPT_RGB,
             TW_UINT16 bitDepth = 24) {
  // The pixel type is set before the bit depth because the depths allowed depend on it. The
  // resolution is set before the frame.
  session.OpenManager();
  ASSERT_EQ(session.OpenSource(device), TWRC_SUCCESS);
  ASSERT_EQ(session.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, pixelType), TWRC_SUCCESS);
  ASSERT_EQ(session.SetOne(ICAP_BITDEPTH, TWTY_UINT16, bitDepth), TWRC_SUCCESS);
  ASSERT_EQ(session.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix32ToItem(ToFix32(kDpi))), TWRC_SUCCESS);
  ASSERT_EQ(session.SetOne(ICAP_YRESOLUTION, TWTY_FIX32, Fix32ToItem(ToFix32(kDpi))), TWRC_SUCCESS);
  ASSERT_EQ(session.SetFrame(kLeft, kTop, kRight, kBottom), TWRC_SUCCESS);
}

// Checks the return code against expectedRc and returns the filled structure either way.
TW_IMAGEINFO ImageInfo(TwainTestSession& session, TW_UINT16 expectedRc = TWRC_SUCCESS) {
  TW_IMAGEINFO info{};
  EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), expectedRc);
  return info;
}

TEST(Transfer, WalksFromStateOneToSevenAndBack) {
  TwainTestSession session("[Flatbed]\n");
  Prepare(session, "Flatbed");  // states 3 and 4
  // No wake-up is posted before enabling; Enable then posts one for the pending notification.
  EXPECT_EQ(session.CountWakeUps(), 0);
  ASSERT_EQ(session.Enable(false), TWRC_SUCCESS);  // 5
  EXPECT_EQ(session.CountWakeUps(), 1) << "one wake-up message per notification";
  EXPECT_EQ(session.PumpNotifications(), std::vector<TW_UINT16>{MSG_XFERREADY});  // 6
  const TW_IMAGEINFO info = ImageInfo(session);
  EXPECT_EQ(info.ImageWidth, 70);
  EXPECT_EQ(info.ImageLength, 155);
  EXPECT_EQ(info.BitsPerPixel, 24);
  EXPECT_EQ(info.SamplesPerPixel, 3);
  EXPECT_EQ(info.BitsPerSample[0], 8);
  EXPECT_EQ(info.PixelType, TWPT_RGB);
  EXPECT_EQ(info.Compression, TWCP_NONE);
  EXPECT_DOUBLE_EQ(FromFix32(info.XResolution), kDpi);
  TW_HANDLE dib = nullptr;
  ASSERT_EQ(session.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);  // 7
  // A null result from GlobalFree marks a successful free of an ordinary global block.
  EXPECT_TRUE(platform::IsGlobalHandle(dib)) << "the application frees native images with GlobalFree";
  EXPECT_EQ(platform::GlobalFree(dib), nullptr);
  // Preset to 99, so the expectation of 0 shows that EndTransfer wrote the count.
  TW_UINT16 count = 99;
  ASSERT_EQ(session.EndTransfer(count), TWRC_SUCCESS);  // 5
  EXPECT_EQ(count, 0);
  EXPECT_EQ(session.Disable(), TWRC_SUCCESS);      // 4
  EXPECT_EQ(session.CloseSource(), TWRC_SUCCESS);  // 3
  session.CloseManager();                          // 2
  TW_IDENTITY identity{};
  // Once the manager is closed, even listing sources fails.
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_FAILURE);
}

TEST(Transfer, WakeUpMessagesBelongToTheManagerAndOthersAreNotSourceEvents) {
  TwainTestSession session("[Flatbed]\n");
  Prepare(session, "Flatbed");
  ASSERT_EQ(session.Enable(false), TWRC_SUCCESS);
  platform::MSG wake{};
  // The wake-up goes to the session's window with the source's Id in wParam. The second peek,
  // which removes nothing, finds no further message, so only one was posted.
  ASSERT_TRUE(platform::PeekMessage(wake, session.window(), platform::PM_REMOVE));
  EXPECT_EQ(wake.message, kTwainDsmWakeUpMessage);
  EXPECT_EQ(wake.wParam, session.source().Id);
  EXPECT_FALSE(platform::PeekMessage(wake, session.window(), platform::PM_NOREMOVE)) << "posted once";

  // Any message handed in while a notification waits yields it.
  platform::MSG other{session.window(), platform::WM_USER + 1, 0, 0, 0};
  // TWMessage starts as MSG_NULL and must be overwritten with the pending MSG_XFERREADY.
  TW_EVENT event{&other, MSG_NULL};
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
  // The wake-up message arriving later is still the manager's, with nothing left to report.
  event = TW_EVENT{&wake, 0x7777};
  // The preset 0x7777 must be replaced by MSG_NULL, since nothing is left to report.
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(event.TWMessage, MSG_NULL);
  // Other messages are not the source's.
  event = TW_EVENT{&other, 0x7777};
  EXPECT_EQ(session.Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
  EXPECT_EQ(event.TWMessage, MSG_NULL);
  // A null event is refused with TWCC_BADVALUE, which is read here through the manager's
  // condition.
  EXPECT_EQ(session.Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, nullptr), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_BADVALUE);
}

struct DepthCase {
  const char* name;
  TW_UINT16 pixelType;
  TW_UINT16 bitDepth;
  std::size_t bytesPerRow;  // 70 pixels
};

// Every depth the device offers, for memory and native transfers alike.
const DepthCase kDepths[] = {{"Bilevel", TWPT_BW, 1, 9},
                             {"Grey8", TWPT_GRAY, 8, 70},
                             {"Grey16", TWPT_GRAY, 16, 140},
                             {"Rgb24", TWPT_RGB, 24, 210},
                             {"Rgb48", TWPT_RGB, 48, 420}};

std::string DepthName(const testing::TestParamInfo<DepthCase>& info) { return info.param.name; }

class MemoryTransferByDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(MemoryTransferByDepth, StripsAreHonestAndThePixelsAreTheChart) {
  const DepthCase& c = GetParam();
  TwainTestSession session("[Flatbed]\nbuffer = 64\n");
  Prepare(session, "Flatbed", c.pixelType, c.bitDepth);
  session.EnableAndWaitForTransfer();
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  // The smallest buffer the source accepts is one row.
  EXPECT_EQ(setup.MinBufSize, c.bytesPerRow);
  const TW_IMAGEINFO info = ImageInfo(session);
  EXPECT_EQ(info.BitsPerPixel, c.bitDepth);

  // Room for seven rows and a bit: strips of seven rows, the last one shorter.
  const auto buffer = static_cast<std::uint32_t>(7 * c.bytesPerRow + 5);
  // For Rgb24 the buffer is 7 * 210 + 5 = 1475 bytes. That gives 22 strips of 7 rows and a last
  // strip of 1 row, 23 = (155 + 6) / 7 in all.
  const auto image = session.TransferByStrips(buffer, info, c.bytesPerRow);
  ASSERT_FALSE(image.codes.empty());
  EXPECT_EQ(image.codes.back(), TWRC_XFERDONE);
  ASSERT_EQ(image.strips.size(), (155u + 6) / 7);
  std::uint32_t nextRow = 0;
  for (const auto& strip : image.strips) {
    EXPECT_EQ(Unpacked(strip.BytesPerRow), c.bytesPerRow);
    EXPECT_EQ(Unpacked(strip.Columns), 70u);
    EXPECT_EQ(Unpacked(strip.XOffset), 0u);
    EXPECT_EQ(Unpacked(strip.YOffset), nextRow);
    // BytesWritten counts whole rows only, never the 5 spare bytes.
    EXPECT_EQ(Unpacked(strip.BytesWritten), strip.Rows * strip.BytesPerRow);
    EXPECT_LE(Unpacked(strip.BytesWritten), buffer);
    EXPECT_EQ(Unpacked(strip.Compression), TWCP_NONE);
    nextRow += strip.Rows;
  }
  EXPECT_EQ(nextRow, 155u);
  EXPECT_EQ(image.pixels, ExpectedPixels(ExpectedPage(c.pixelType, c.bitDepth)));
  // After the last strip there is nothing more to send.
  TW_IMAGEMEMXFER extra{};
  TW_HANDLE h = platform::GlobalAlloc(platform::GHND, buffer);
  extra.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_HANDLE, buffer, h};
  // After XFERDONE the source is in state 7, so asking for another strip is a sequence error.
  EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &extra), TWRC_FAILURE);
  EXPECT_EQ(session.SourceCondition(), TWCC_SEQERROR);
  platform::GlobalFree(h);
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryTransferByDepth, testing::ValuesIn(kDepths), DepthName);

// memcpy reads four bytes at any alignment, in the host's byte order.
std::uint32_t Read32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

class NativeTransferByDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(NativeTransferByDepth, IsAPackedBottomUpDibOfTheChart) {
  const DepthCase& c = GetParam();
  TwainTestSession session("[Flatbed]\n");
  Prepare(session, "Flatbed", c.pixelType, c.bitDepth);
  session.EnableAndWaitForTransfer();
  TW_HANDLE dib = nullptr;
  ASSERT_EQ(session.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
  const auto* p = static_cast<const std::uint8_t*>(platform::GlobalLock(dib));
  ASSERT_NE(p, nullptr);
  const std::size_t size = platform::GlobalSize(dib);
  // The header is a 40-byte BITMAPINFOHEADER: width at offset 4, height at 8, bit count at 14 and
  // horizontal pixels per metre at 24. A positive height marks a bottom-up image.
  EXPECT_EQ(Read32(p), 40u);
  EXPECT_EQ(Read32(p + 4), 70u);
  EXPECT_EQ(Read32(p + 8), 155u);
  std::uint16_t bits;
  std::memcpy(&bits, p + 14, 2);
  // Bilevel stays 1 bit, grey of 8 or 16 bits becomes 8, and colour of 24 or 48 bits becomes 24.
  const int dibBits = c.bitDepth == 1 ? 1 : c.bitDepth <= 16 ? 8 : 24;
  EXPECT_EQ(bits, dibBits);
  // 50 / 0.0254 = 1968.5 pixels per metre, rounded to 1969.
  EXPECT_EQ(Read32(p + 24), 1969u) << "50 dpi in pixels per metre";
  // The palette has 2 or 256 four-byte entries, or none for 24 bits. Rows pad to 4 bytes: (70 +
  // 31) / 32 * 4 = 12 for 1 bit, 72 for 8 bits and 212 for 24 bits. An Rgb24 block is therefore 40
  // + 212 * 155 = 32900 bytes.
  const std::size_t colours = dibBits == 1 ? 2 : dibBits == 8 ? 256 : 0;
  const std::size_t stride = ((70 * dibBits + 31) / 32) * 4;
  ASSERT_EQ(size, 40 + colours * 4 + stride * 155);
  if (colours == 2) {
    EXPECT_EQ(p[40], 0) << "entry 0 is black";
    EXPECT_EQ(p[44], 255) << "entry 1 is white";
  }
  const ChartPage page = ExpectedPage(c.pixelType, c.bitDepth);
  std::vector<std::uint8_t> row(ChartBytesPerRow(page));
  const std::uint8_t* pixels = p + 40 + colours * 4;
  for (int y = 0; y < page.height; ++y) {
    RenderChartRow(page, y, row);
    // The image is bottom-up, so chart row y is stored as DIB row height - 1 - y.
    const std::uint8_t* dibRow = pixels + (page.height - 1 - y) * stride;
    for (int x = 0; x < page.width; ++x) {
      switch (c.bitDepth) {
        case 1:
          ASSERT_EQ(dibRow[x / 8] & (0x80 >> (x % 8)), row[x / 8] & (0x80 >> (x % 8))) << x << "," << y;
          break;
        case 8:
          ASSERT_EQ(dibRow[x], row[x]) << x << "," << y;
          break;
        case 16:
          // The chart's 16-bit samples are little-endian, so the DIB keeps the high byte, found at
          // 2 * x + 1.
          ASSERT_EQ(dibRow[x], row[2 * x + 1]) << x << "," << y;
          break;
        case 24:
          // The DIB stores blue, green, red, while the chart row stores red, green, blue.
          ASSERT_EQ(dibRow[3 * x], row[3 * x + 2]) << "blue first " << x << "," << y;
          ASSERT_EQ(dibRow[3 * x + 1], row[3 * x + 1]);
          ASSERT_EQ(dibRow[3 * x + 2], row[3 * x]);
          break;
        case 48:
          // From 48-bit rows the DIB keeps the high bytes: blue at 6 * x + 5, red at 6 * x + 1.
          ASSERT_EQ(dibRow[3 * x], row[6 * x + 5]) << x << "," << y;
          ASSERT_EQ(dibRow[3 * x + 2], row[6 * x + 1]);
          break;
      }
    }
  }
  platform::GlobalUnlock(dib);
  platform::GlobalFree(dib);
}

INSTANTIATE_TEST_SUITE_P(Table, NativeTransferByDepth, testing::ValuesIn(kDepths), DepthName);

TEST(Transfer, UnknownLengthStaysMinusOneUntilTheLastStrip) {
  TwainTestSession session("[Roll]\nlength = unknown\n");
  Prepare(session, "Roll", TWPT_GRAY, 8);
  session.EnableAndWaitForTransfer();
  // An ImageLength of -1 means the length is not yet known.
  EXPECT_EQ(ImageInfo(session).ImageLength, -1);
  // 3500 bytes is room for 50 grey rows of 70 bytes. Each YOffset must equal the rows gathered so
  // far.
  TW_HANDLE buffer = platform::GlobalAlloc(platform::GHND, 70 * 50);
  std::vector<std::uint8_t> pixels;
  TW_UINT16 rc = TWRC_SUCCESS;
  while (rc == TWRC_SUCCESS) {
    TW_IMAGEMEMXFER strip{};
    strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_HANDLE, 70 * 50, buffer};
    rc = session.Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
    ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
    EXPECT_EQ(Unpacked(strip.YOffset), pixels.size() / 70);
    const auto* data = static_cast<const std::uint8_t*>(platform::GlobalLock(buffer));
    // BytesWritten, not the buffer size, says how much of the buffer is image.
    pixels.insert(pixels.end(), data, data + strip.BytesWritten);
    platform::GlobalUnlock(buffer);
    if (rc == TWRC_SUCCESS) {
      EXPECT_EQ(ImageInfo(session).ImageLength, -1) << "still unknown mid-page";
    }
  }
  platform::GlobalFree(buffer);
  // Once XFERDONE has arrived, the real length is reported.
  EXPECT_EQ(ImageInfo(session).ImageLength, 155) << "known once the last strip was sent";
  EXPECT_EQ(pixels, ExpectedPixels(ExpectedPage(TWPT_GRAY, 8)));
}

TEST(Transfer, LargerBuffersThanPreferredAreRefusedWithBadValue) {
  // With buffer_limit the buffer size is a ceiling, so MaxBufSize equals Preferred, 4096.
  TwainTestSession session("[Strict]\nbuffer = 4096\nbuffer_limit = yes\n");
  Prepare(session, "Strict");
  session.EnableAndWaitForTransfer();
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(setup.Preferred, 4096u);
  EXPECT_EQ(setup.MaxBufSize, 4096u);
  const TW_IMAGEINFO info = ImageInfo(session);
  // A 1 MiB buffer is refused at the first request, giving a single TWRC_FAILURE code and
  // TWCC_BADVALUE.
  auto refused = session.TransferByStrips(1 << 20, info, 210);
  EXPECT_EQ(refused.codes, std::vector<TW_UINT16>{TWRC_FAILURE});
  EXPECT_EQ(session.SourceCondition(), TWCC_BADVALUE);
  // Still in state 6: the same page arrives with the preferred size.
  auto image = session.TransferByStrips(4096, info, 210);
  ASSERT_FALSE(image.codes.empty());
  EXPECT_EQ(image.codes.back(), TWRC_XFERDONE);
  EXPECT_EQ(image.pixels, ExpectedPixels(ExpectedPage(TWPT_RGB, 24)));
}

TEST(Transfer, StripsCanCoverOnlyARowRange) {
  // The device sends only rows 20 to 99, while the image keeps all 155 rows.
  TwainTestSession session("[Partial]\nrows = 20-99\n");
  Prepare(session, "Partial", TWPT_GRAY, 8);
  session.EnableAndWaitForTransfer();
  const TW_IMAGEINFO info = ImageInfo(session);
  EXPECT_EQ(info.ImageLength, 155) << "the image keeps its full size";
  // Each strip buffer is 2100 bytes, room for 30 grey rows of 70 bytes.
  const auto image = session.TransferByStrips(70 * 30, info, 70);
  ASSERT_FALSE(image.strips.empty());
  EXPECT_EQ(image.codes.back(), TWRC_XFERDONE);
  EXPECT_EQ(Unpacked(image.strips.front().YOffset), 20u);
  const auto& last = image.strips.back();
  // The last strip ends just after row 99, at 100.
  EXPECT_EQ(last.YOffset + last.Rows, 100u);
  auto expected = ExpectedPixels(ExpectedPage(TWPT_GRAY, 8));
  // Rows outside 20..99 are expected as zero bytes: the first 20 * 70 bytes and everything from
  // 100 * 70 on.
  std::fill(expected.begin(), expected.begin() + 20 * 70, 0);
  std::fill(expected.begin() + 100 * 70, expected.end(), 0);
  EXPECT_EQ(image.pixels, expected);
}

TEST(Transfer, BufferChecks) {
  TwainTestSession session("[Flatbed]\n");
  Prepare(session, "Flatbed");
  session.EnableAndWaitForTransfer();
  // A 4096-byte block backs the bad cases. They are a length past its end, 100 bytes when one
  // Rgb24 row needs 210, no memory at all, and a pointer-flagged block claiming 1 << 30 bytes.
  // Each must fail with TWCC_BADVALUE and leave the state as it was, as the good call below shows.
  TW_HANDLE small = platform::GlobalAlloc(platform::GHND, 4096);
  struct Case {
    const char* what;
    TW_MEMORY memory;
  } cases[] = {
      {"length beyond the block", {TWMF_APPOWNS | TWMF_HANDLE, 0xFFFFFFFFu, small}},
      {"shorter than one row", {TWMF_APPOWNS | TWMF_HANDLE, 100, small}},
      {"no memory", {TWMF_APPOWNS | TWMF_HANDLE, 4096, nullptr}},
      {"pointer to a block, length beyond it", {TWMF_APPOWNS | TWMF_POINTER, 1u << 30, small}},
  };
  for (const auto& c : cases) {
    TW_IMAGEMEMXFER strip{};
    strip.Memory = c.memory;
    EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip), TWRC_FAILURE) << c.what;
    EXPECT_EQ(session.SourceCondition(), TWCC_BADVALUE) << c.what;
  }
  // A null data pointer is refused the same way for both kinds of transfer.
  EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(session.SourceCondition(), TWCC_BADVALUE);
  EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(session.SourceCondition(), TWCC_BADVALUE);

  // A plain pointer of the application's own is taken at its word.
  std::vector<std::uint8_t> own(210 * 4);
  TW_IMAGEMEMXFER strip{};
  // 840 bytes take exactly four rows of 210 bytes, the chart's first four rows.
  strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(own.size()), own.data()};
  EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip), TWRC_SUCCESS);
  EXPECT_EQ(Unpacked(strip.Rows), 4u);
  const auto expected = ExpectedPixels(ExpectedPage(TWPT_RGB, 24));
  EXPECT_EQ(std::vector<std::uint8_t>(own.begin(), own.begin() + 4 * 210),
            std::vector<std::uint8_t>(expected.begin(), expected.begin() + 4 * 210));
  platform::GlobalFree(small);
}

struct WrongStateCase {
  const char* name;
  int state;  // 4 or 5
  TW_UINT32 dg;
  TW_UINT16 dat;
  TW_UINT16 msg;
};

class SourceWrongState : public testing::TestWithParam<WrongStateCase> {};

TEST_P(SourceWrongState, IsASequenceError) {
  const WrongStateCase& c = GetParam();
  TwainTestSession session("[Flatbed]\nuser = cancel\n");
  Prepare(session, "Flatbed");
  // State 5 is reached by enabling without a user interface.
  if (c.state == 5) {
    ASSERT_EQ(session.Enable(false), TWRC_SUCCESS);
  }
  // Room for any structure of the protocol, with valid handles where one is expected.
  alignas(8) unsigned char data[512] = {};
  if (c.dat == DAT_CAPABILITY) {
    // The container is static, so its handle stays valid across the parameter runs. The other
    // cases pass 512 zero bytes.
    static Container pixelType = Container::OneValue(TWTY_UINT16, TWPT_GRAY);
    *reinterpret_cast<TW_CAPABILITY*>(data) = TW_CAPABILITY{ICAP_PIXELTYPE, TWON_ONEVALUE, pixelType.handle()};
  }
  // Each triplet is allowed only in another state, so every case must be a sequence error.
  EXPECT_EQ(session.Source(c.dg, c.dat, c.msg, data), TWRC_FAILURE);
  EXPECT_EQ(session.SourceCondition(), TWCC_SEQERROR);
}

INSTANTIATE_TEST_SUITE_P(Table, SourceWrongState,
                         testing::Values(WrongStateCase{"ImageInfoIn4", 4, DG_IMAGE, DAT_IMAGEINFO, MSG_GET},
                                         WrongStateCase{"MemXferIn4", 4, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET},
                                         WrongStateCase{"NativeXferIn4", 4, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET},
                                         WrongStateCase{"FileXferIn4", 4, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET},
                                         WrongStateCase{"EndXferIn4", 4, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER},
                                         WrongStateCase{"ResetIn5", 5, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET},
                                         WrongStateCase{"DisableIn4", 4, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS},
                                         WrongStateCase{"ProcessEventIn4", 4, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT},
                                         WrongStateCase{"EnableIn5", 5, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
                                         WrongStateCase{"CapabilitySetIn5", 5, DG_CONTROL, DAT_CAPABILITY, MSG_SET},
                                         WrongStateCase{"LayoutSetIn5", 5, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET},
                                         WrongStateCase{"CustomDataIn5", 5, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET},
                                         WrongStateCase{"ImageInfoIn5", 5, DG_IMAGE, DAT_IMAGEINFO, MSG_GET}),
                         [](const testing::TestParamInfo<WrongStateCase>& info) { return info.param.name; });

TEST(Transfer, UnknownTripletsToTheSourceAreBadProtocol) {
  TwainTestSession session("[Flatbed]\n");
  Prepare(session, "Flatbed");
  TW_UINT32 scratch[64] = {};
  const std::tuple<TW_UINT32, TW_UINT16, TW_UINT16> calls[] = {{DG_IMAGE, DAT_IMAGEINFO, MSG_SET},
                                                               {DG_CONTROL, 0x0777, MSG_GET},
                                                               {DG_AUDIO, DAT_IMAGEINFO, MSG_GET},
                                                               {DG_CONTROL, DAT_CAPABILITY, 0x0777},
                                                               {DG_CONTROL, DAT_USERINTERFACE, MSG_GET}};
  // Each combination of data group, data type and message must fail with TWCC_BADPROTOCOL.
  for (const auto& [dg, dat, msg] : calls) {
    EXPECT_EQ(session.Source(dg, dat, msg, scratch), TWRC_FAILURE) << dat << "/" << msg;
    EXPECT_EQ(session.SourceCondition(), TWCC_BADPROTOCOL) << dat << "/" << msg;
  }
}

TEST(Transfer, FeederCountsPendingImagesHonestlyWithACaptionPerPage) {
  TwainTestSession session("[Feeder]\nfeeder = yes\npages = 3\n");
  Prepare(session, "Feeder");
  session.EnableAndWaitForTransfer();
  // Before page p the pending count is 4 - p (3, 2, 1), and after EndTransfer it is 3 - p (2, 1,
  // 0). The caption is read in state 7, between the transfer and EndTransfer.
  for (int page = 1; page <= 3; ++page) {
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(session.Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 4 - page);
    TW_HANDLE dib = nullptr;
    ASSERT_EQ(session.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    platform::GlobalFree(dib);
    EXPECT_EQ(session.GetCap(CAP_CAPTION).text, "Feeder page " + std::to_string(page)) << "readable in state 7";
    TW_UINT16 count = 99;
    ASSERT_EQ(session.EndTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(count, 3 - page);
  }
  EXPECT_EQ(session.Disable(), TWRC_SUCCESS) << "state 5 after the last page";
}

TEST(Transfer, TransferCountAndDuplexShapeTheBatch) {
  struct Case {
    const char* config;
    int xferCount;  // 0: leave -1
    int images;
  } cases[] = {
      {"[F]\nfeeder = yes\npages = 4\n", 0, 4},
      {"[F]\nfeeder = yes\npages = 4\n", 2, 2},
      {"[F]\nfeeder = yes\npages = 2\nduplex = yes\n", -2, 4},  // -2: enable duplex
      {"[F]\n", 0, 1},
  };
  // 0 keeps CAP_XFERCOUNT at its default, and 2 stops after two of four pages. -2 enables duplex,
  // so two sheets give four images, and a device without a feeder gives one image. count starts at
  // 1 to enter the loop, and 10 images is the guard.
  for (const auto& c : cases) {
    TwainTestSession session(c.config);
    Prepare(session, "F");
    if (c.xferCount > 0) {
      ASSERT_EQ(session.SetOne(CAP_XFERCOUNT, TWTY_INT16, c.xferCount), TWRC_SUCCESS);
    }
    if (c.xferCount == -2) {
      ASSERT_EQ(session.SetOne(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    }
    session.EnableAndWaitForTransfer();
    int images = 0;
    TW_UINT16 count = 1;
    while (count > 0 && images < 10) {
      TW_HANDLE dib = nullptr;
      ASSERT_EQ(session.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
      platform::GlobalFree(dib);
      ++images;
      ASSERT_EQ(session.EndTransfer(count), TWRC_SUCCESS);
    }
    EXPECT_EQ(images, c.images) << c.config;
  }
}

class FailureAtPage : public testing::TestWithParam<TW_UINT16> {};

TEST_P(FailureAtPage, SecondPageFailsWithTheScriptedCondition) {
  const TW_UINT16 condition = GetParam();
  TwainTestSession session(
      "[Jam]\nfeeder = yes\npages = 3\nfail_page = 2\nfail_condition = " + std::to_string(condition) + "\n");
  Prepare(session, "Jam");
  session.EnableAndWaitForTransfer();
  const TW_IMAGEINFO info = ImageInfo(session);
  // 1 << 16 bytes is room for the whole first page, 210 * 155 = 32550 bytes. After it, two pages
  // are pending.
  auto first = session.TransferByStrips(1 << 16, info, 210);
  ASSERT_EQ(first.codes.back(), TWRC_XFERDONE);
  TW_UINT16 count = 0;
  ASSERT_EQ(session.EndTransfer(count), TWRC_SUCCESS);
  ASSERT_EQ(count, 2);
  auto second = session.TransferByStrips(1 << 16, info, 210);
  // The second page fails at its first request, with the condition the configuration scripted.
  EXPECT_EQ(second.codes, std::vector<TW_UINT16>{TWRC_FAILURE});
  EXPECT_EQ(session.SourceCondition(), condition);
  TW_HANDLE dib = nullptr;
  // A native transfer of the same page fails as well and leaves dib null.
  EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_FAILURE);
  EXPECT_EQ(dib, nullptr);
  // The application abandons the batch: state 6 to 5, nothing pending.
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 0);
  EXPECT_EQ(session.Disable(), TWRC_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Conditions, FailureAtPage,
                         testing::Values(TWCC_BUMMER, TWCC_PAPERJAM, TWCC_PAPERDOUBLEFEED, TWCC_NOMEDIA));

TEST(Transfer, ScriptedUserAnswers) {
  struct Case {
    const char* config;
    bool uiOnly;
    TW_UINT16 notification;
  } cases[] = {
      {"[D]\nuser = cancel\n", false, MSG_CLOSEDSREQ},
      {"[D]\nuser = ok\n", true, MSG_CLOSEDSOK},
      {"[D]\n", true, MSG_CLOSEDSOK},  // settings only: the user confirms
      {"[D]\nuser = cancel\n", true, MSG_CLOSEDSREQ},
      {"[D]\nuser = ok\n", false, MSG_XFERREADY},  // no OK button when scanning
  };
  for (const auto& c : cases) {
    TwainTestSession session(c.config);
    Prepare(session, "D");
    // Enable shows the user interface, for settings only when uiOnly is set, and each scripted
    // answer yields one notification. A cancel asks to close, an OK in settings-only mode
    // confirms, and a scan with user = ok goes straight to MSG_XFERREADY.
    ASSERT_EQ(session.Enable(true, c.uiOnly), TWRC_SUCCESS) << c.config;
    EXPECT_EQ(session.PumpNotifications(), std::vector<TW_UINT16>{c.notification}) << c.config;
    // Only a close request or confirmation leaves the source to be disabled and closed here.
    if (c.notification != MSG_XFERREADY) {
      EXPECT_EQ(session.Disable(), TWRC_SUCCESS) << c.config;
      EXPECT_EQ(session.CloseSource(), TWRC_SUCCESS) << c.config;
    }
  }
}

TEST(Transfer, RefusedEnableLeavesTheSourceInStateFour) {
  TwainTestSession session("[Stubborn]\nenable = refuse\n");
  Prepare(session, "Stubborn");
  // A refused enable reports TWCC_BUMMER, posts no wake-up and leaves capabilities settable, as in
  // state 4.
  EXPECT_EQ(session.Enable(false), TWRC_FAILURE);
  EXPECT_EQ(session.SourceCondition(), TWCC_BUMMER);
  EXPECT_EQ(session.CountWakeUps(), 0);
  EXPECT_EQ(session.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS) << "still state 4";
  EXPECT_EQ(session.CloseSource(), TWRC_SUCCESS);
}

TEST(Transfer, ScriptedExceptionLeavesDsEntryAndTheSessionStaysUsable) {
  TwainTestSession session("[Thrower]\nthrow_on = 0x0101\n");
  Prepare(session, "Thrower");
  session.EnableAndWaitForTransfer();
  TW_IMAGEINFO info{};
  // The scripted exception escapes through the Source call. Afterwards the same page still
  // transfers natively, and the session winds down normally.
  EXPECT_THROW(session.Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), std::exception);
  TW_HANDLE dib = nullptr;
  ASSERT_EQ(session.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
  platform::GlobalFree(dib);
  TW_UINT16 count = 9;
  EXPECT_EQ(session.EndTransfer(count), TWRC_SUCCESS);
  EXPECT_EQ(session.Disable(), TWRC_SUCCESS);
  EXPECT_EQ(session.CloseSource(), TWRC_SUCCESS);
}

TEST(Transfer, EndTransferInStateSixDiscardsTheImage) {
  TwainTestSession session("[Feeder]\nfeeder = yes\npages = 2\n");
  Prepare(session, "Feeder");
  session.EnableAndWaitForTransfer();
  TW_UINT16 count = 0;
  // EndTransfer in state 6 drops page 1 without transferring it: one page stays pending, and the
  // caption already names page 2.
  ASSERT_EQ(session.EndTransfer(count), TWRC_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(session.GetCap(CAP_CAPTION).text, "Feeder page 2");
}

}  // namespace
}  // namespace drivertests
