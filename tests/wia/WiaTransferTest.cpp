// Transfers: the banded callback, pages decoded into the processing bitmap, raw page copies,
// parameter copies, progress and cancel, and the take-picture step of cameras.
#include "WiaTestSupport.h"
#include "bitmap/Bitmap.h"
#include "formats/PeakResident.h"
#include "formats/JpegWriter.h"
#include "io/PageRows.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "wia/WiaDataCallback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

using namespace wia_test;
using fake_wia::FakeItem;

// What the callback handed on for one page: its size and a copy of its bytes.
struct SeenPage {
  std::int32_t datalen;
  std::vector<std::uint8_t> bytes;
};

// Drives a data callback with the messages of a transfer: one header, then per page its bands
// and a new-page message, the last page ending with termination.
std::vector<SeenPage> Feed(const std::vector<std::vector<std::size_t>>& pages) {
  auto callback = wia::MakeWia<TWiaDataCallBack>();
  std::vector<SeenPage> seen;
  // Runs once per completed page. The bytes are copied out here because the callback frees its
  // page buffer after each page.
  callback->OnGetPage = [&](const wia::WIA_DATA_CALLBACK_HEADER* header, TWiaPageBuffer& page) {
    EXPECT_EQ(header->guidFormatID, wia::WiaImgFmt_MEMORYBMP);
    seen.push_back({static_cast<std::int32_t>(page.Size()), std::vector<std::uint8_t>(page.Data(), page.Data() + page.Size())});
    return true;
  };
  wia::WIA_DATA_CALLBACK_HEADER header;
  header.guidFormatID = wia::WiaImgFmt_MEMORYBMP;
  // The header message announces the format, and OnGetPage expects that same format back in the
  // header it receives.
  callback->BandedDataCallback(wia::IT_MSG_DATA_HEADER, 0, 0, 0, sizeof header, 0, 0,
                               reinterpret_cast<wia::BYTE*>(&header));
  // Each band is filled with its own running number starting at 1, so a byte shows which band it
  // came from.
  std::uint8_t fill = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::size_t size : pages[p]) {
      std::vector<std::uint8_t> band(size, ++fill);
      callback->BandedDataCallback(wia::IT_MSG_DATA, 0, 0, 0, static_cast<wia::LONG>(size), 0, 0, band.data());
      EXPECT_EQ(seen.size(), p) << "a page was handed on before it was complete";
    }
    // Between pages the message is IT_MSG_NEW_PAGE, and after the last page it is
    // IT_MSG_TERMINATION. Either one completes the page.
    callback->BandedDataCallback(p + 1 < pages.size() ? wia::IT_MSG_NEW_PAGE : wia::IT_MSG_TERMINATION, 0, 0, 0, 0, 0,
                                 0, nullptr);
    EXPECT_EQ(callback->datalen(), 0) << "the page buffer is freed after each page";
  }
  return seen;
}

// Bands of 100 + 100 + 56 make one 256-byte page. Byte 99 comes from band 1, byte 100 from band 2
// and byte 255 from band 3.
TEST(WiaDataCallBack, BandsMakeOnePageAtTermination) {
  const std::vector<SeenPage> seen = Feed({{100, 100, 56}});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].datalen, 256);
  EXPECT_EQ(seen[0].bytes[99], 1);
  EXPECT_EQ(seen[0].bytes[100], 2);
  EXPECT_EQ(seen[0].bytes[255], 3);
}

// Page one is bands 1 and 2 (64 + 32 = 96 bytes). Page two is band 3 alone, so its first byte is
// 3.
TEST(WiaDataCallBack, FeederPagesArriveSeparately) {
  const std::vector<SeenPage> seen = Feed({{64, 32}, {10}});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].datalen, 96);
  EXPECT_EQ(seen[1].datalen, 10);
  EXPECT_EQ(seen[1].bytes[0], 3);
}

// The third argument carries the percentage. It reaches OnProgress from a data message (25) as
// well as a status message (50), and the handler's false answer at 50 comes back as S_FALSE.
TEST(WiaDataCallBack, ProgressDecidesTheAnswer) {
  auto callback = wia::MakeWia<TWiaDataCallBack>();
  std::vector<int> reported;
  callback->OnProgress = [&](int per) {
    reported.push_back(per);
    return per < 50;
  };
  std::uint8_t byte = 0;
  EXPECT_EQ(callback->BandedDataCallback(wia::IT_MSG_DATA, 0, 25, 0, 1, 0, 0, &byte), wia::S_OK);
  EXPECT_EQ(callback->BandedDataCallback(wia::IT_MSG_STATUS, 0, 50, 0, 0, 0, 0, nullptr), wia::S_FALSE);
  EXPECT_EQ(reported, (std::vector<int>{25, 50}));
}

class WiaTransferTest : public WiaEngineTest {
 protected:
  // A flatbed whose image item delivers `pages` (in bands of `band` bytes) in `format`.
  FakeItem* Scanner(const std::vector<std::vector<std::uint8_t>>& pages, const wia::GUID& format,
                    std::size_t band = 64) {
    FakeItem* image = AddFlatbed();
    image->format = format;
    for (const auto& page : pages) {
      // Only whole bands are listed, and InBands adds the remainder as a last band. For example,
      // MemoryBitmap(5, 3, 200) has 16-byte rows, 40 + 48 = 88 bytes in all, so with 64-byte bands
      // it arrives as 64 + 24.
      std::vector<std::size_t> sizes(page.size() / band, band);
      image->pages.push_back(InBands(page, sizes));
    }
    return image;
  }
};

TEST_F(WiaTransferTest, MemoryBitmapLandsInTheProcessingBitmapAndTheOwnersParams) {
  FakeItem* image = Scanner({MemoryBitmap(5, 3, 200)}, wia::WiaImgFmt_MEMORYBMP);
  TOlvarnIO io;
  TOVBitmap bitmap;
  TOVWia& wia = Engine(&io);
  wia.ProcessingBitmap = &bitmap;
  ASSERT_TRUE(wia.Transfer(nullptr, false));
  // The transfer sets the item's medium to the single-page callback and its format to memory
  // bitmap.
  EXPECT_EQ(image->storage->values[wia::WIA_IPA_TYMED], wia::PROPVARIANT::Integer(wia::TYMED_CALLBACK));
  EXPECT_EQ(image->storage->values[wia::WIA_IPA_FORMAT], wia::PROPVARIANT::Clsid(wia::WiaImgFmt_MEMORYBMP));
  ASSERT_EQ(bitmap.Width(), 5);
  ASSERT_EQ(bitmap.Height(), 3);
  // Byte 2 of the first pixel holds 30, the default red passed to MemoryBitmap.
  EXPECT_EQ(bitmap.ScanLine(0)[2], 30);
  EXPECT_EQ(wia.TransferFormat(), ovtfRawBitmap);
  // 200 dpi was stored as 200 / 0.0254 + 0.5, truncated to 7874 pixels per metre. Read back as
  // 7874 × 0.0254 ≈ 199.9996, it rounds to 200.
  EXPECT_EQ(wia.ProcessingInfo.DPIX, 200);
  EXPECT_EQ(io.Params().DpiY(), 200);
  EXPECT_EQ(io.Params().Width, 5);
  EXPECT_EQ(io.Params().Height, 3);
}

// The page's bytes and the image they become are not both held in full: what the decoder has
// read goes back to the system as it goes.
TEST_F(WiaTransferTest, ABitmapPageIsHeldOnceWhileItIsDecoded) {
  constexpr int kWidth = 2000, kHeight = 2000;  // 12 MB
  // The page arrives in 65536-byte bands.
  Scanner({MemoryBitmap(kWidth, kHeight, 300, 1, 2, 3)}, wia::WiaImgFmt_MEMORYBMP, 65536);
  TOVWia& wia = Engine();
  // The transfer runs inside RunInChildMeasuringPeak, which reports whether the lambda ran, what
  // it returned, and the peak memory growth.
  const ChildOutcome outcome = RunInChildMeasuringPeak([&] {
    TOVBitmap bitmap;
    wia.ProcessingBitmap = &bitmap;
    // The last scan line's byte 2 must be 3, the red passed to MemoryBitmap.
    return wia.Transfer(nullptr, false) && bitmap.Width() == kWidth && bitmap.ScanLine(kHeight - 1)[2] == 3;
  });
  ASSERT_TRUE(outcome.ran);
  EXPECT_TRUE(outcome.result);
  // At 3 bytes per pixel the image is 12,000,000 bytes.
  const double image = 3.0 * kWidth * kHeight;
  // Sanitizer builds hold freed blocks in quarantine, so only the normal build can see the bound.
  if (kRowSizedBoundsHold) {
    // Holding the 12 MB page and the 12 MB image at once would exceed the bound of 1.4 × image,
    // which is 16.8 MB.
    EXPECT_LT(outcome.peakGrowthBytes, 1.4 * image) << "peak " << outcome.peakGrowthBytes / 1e6 << " MB";
  }
}

TEST_F(WiaTransferTest, FeederPagesReachOnGetPageOneByOne) {
  // With 16-byte bands, the 4 × 2 page (12-byte rows, 64 bytes in all) arrives as 4 bands. The 8 ×
  // 6 page (24-byte rows, 184 bytes) arrives as 11 bands plus one of 8 bytes.
  FakeItem* image = Scanner({MemoryBitmap(4, 2, 100), MemoryBitmap(8, 6, 300, 1, 2, 3)}, wia::WiaImgFmt_MEMORYBMP, 16);
  TOVBitmap bitmap;
  TIOParams pageParams;
  struct Got {
    int width, height, dpiX, paramWidth;
  };
  std::vector<Got> got;
  TOVWia& wia = Engine();
  wia.ProcessingBitmap = &bitmap;
  // Each call receives the same processing bitmap. The handler returns pageParams through params,
  // and the engine then copies the page's parameters into it.
  wia.OnGetPage = [&](TOVBitmap* page, TIOParams*& params, int dpiX, int) {
    EXPECT_EQ(page, &bitmap);
    // pageParams.Width is what the previous page's parameter copy left there.
    got.push_back({page->Width(), page->Height(), dpiX, pageParams.Width});
    params = &pageParams;
  };
  // Passing true asks for the multi-page medium.
  ASSERT_TRUE(wia.Transfer(nullptr, true));
  EXPECT_EQ(image->storage->values[wia::WIA_IPA_TYMED], wia::PROPVARIANT::Integer(wia::TYMED_MULTIPAGE_CALLBACK));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].width, 4);
  EXPECT_EQ(got[0].dpiX, 100);
  EXPECT_EQ(got[0].paramWidth, 0);
  EXPECT_EQ(got[1].width, 8);
  EXPECT_EQ(got[1].height, 6);
  EXPECT_EQ(got[1].dpiX, 300);
  // The width seen by the second page's call is 4, copied from the first page. After the last page
  // it is 8.
  EXPECT_EQ(got[1].paramWidth, 4);
  EXPECT_EQ(pageParams.Width, 8);
}

TEST_F(WiaTransferTest, MultiPageFallsBackToSinglePageMediumWhenRefused) {
  FakeItem* image = Scanner({MemoryBitmap(2, 2, 100)}, wia::WiaImgFmt_MEMORYBMP);
  // The storage refuses only the multi-page medium, so the engine falls back to the single-page
  // callback.
  image->storage->refusedValues = {{wia::WIA_IPA_TYMED, wia::PROPVARIANT::Integer(wia::TYMED_MULTIPAGE_CALLBACK)}};
  EXPECT_TRUE(Engine().Transfer(nullptr, true));
  EXPECT_EQ(image->storage->values[wia::WIA_IPA_TYMED], wia::PROPVARIANT::Integer(wia::TYMED_CALLBACK));
  // Refused writes of the medium and the format are ignored: the device's settings stay.
  image->storage->refused = {wia::WIA_IPA_TYMED, wia::WIA_IPA_FORMAT};
  EXPECT_TRUE(Engine().Transfer(nullptr, true));
}

TEST_F(WiaTransferTest, RawPageCopyTakesTheExtensionOfTheDecodedFormat) {
  // The directory is named per process.
  const auto dir = std::filesystem::temp_directory_path() / ("wia_raw_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Larger than what a releasing stream keeps behind its position: the copy needs all of it.
  const std::vector<std::uint8_t> dib = MemoryBitmap(300, 100, 100);
  struct Case {
    wia::GUID format;
    std::vector<std::uint8_t> page;
    const char* written;
  };
  // The requested name ends in .tif, but the file is written with the decoded format's extension:
  // .raw for a memory bitmap and .bmp for a file bitmap. Its contents are the page bytes
  // unchanged.
  const Case cases[] = {{wia::WiaImgFmt_MEMORYBMP, dib, "page.raw"}, {wia::WiaImgFmt_BMP, FileBitmap(dib), "page.bmp"}};
  for (const Case& c : cases) {
    // A fresh service and engine for each case keep the devices from piling up.
    DropEngine();
    service = wia::MakeWia<fake_wia::FakeDevMgr>();
    Scanner({c.page}, c.format);
    TOVBitmap bitmap;
    TOVWia& wia = Engine();
    wia.ProcessingBitmap = &bitmap;
    wia.SetSaveTransferBufferAs((dir / "page.tif").string());
    ASSERT_TRUE(wia.Transfer(nullptr, false));
    EXPECT_EQ(bitmap.Width(), 300) << c.written;
    EXPECT_FALSE(std::filesystem::exists(dir / "page.tif"));
    ASSERT_TRUE(std::filesystem::exists(dir / c.written)) << c.written;
    std::ifstream written(dir / c.written, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(written), {}), c.page) << c.written;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(WiaTransferTest, JpegPagesGiveTheOwnerAFullParameterCopyOthersOnlyTheirSize) {
  TOVBitmap source;
  source.Allocate(6, 4, ov24RGB);
  TMemoryStream jpeg;
  // The page is a 6 × 4 JPEG written at 150 dpi.
  const std::unique_ptr<TOVPageWriter> writer = CreateJpegWriter(jpeg, TOVWriterOptions{});
  WriteBitmapPage(*writer, source, 150, 150);
  writer->Close();
  jpeg.SetPosition(0);

  struct Case {
    wia::GUID format;
    std::vector<std::uint8_t> page;
    TOVTransferFormat transferFormat;
    bool fullCopy;
  };
  const Case cases[] = {{wia::WiaImgFmt_JPEG, jpeg.Bytes(), ovtfJpeg, true},
                        {wia::WiaImgFmt_MEMORYBMP, MemoryBitmap(6, 4, 150), ovtfDefault, false}};
  for (const Case& c : cases) {
    DropEngine();
    service = wia::MakeWia<fake_wia::FakeDevMgr>();
    FakeItem* image = Scanner({c.page}, c.format, 100);
    TOlvarnIO io;
    io.Params().JPEG_Progressive = true;  // only a full copy of a baseline JPEG page clears it
    TOVBitmap bitmap;
    TOVWia& wia = Engine(&io);
    wia.ProcessingBitmap = &bitmap;
    // Asking for ovtfJpeg makes the engine request the JPEG format. With ovtfDefault it requests a
    // memory bitmap, and TransferFormat reports raw bitmap afterwards.
    wia.SetTransferFormat(c.transferFormat);
    ASSERT_TRUE(wia.Transfer(nullptr, false));
    EXPECT_EQ(image->storage->values[wia::WIA_IPA_FORMAT],
              wia::PROPVARIANT::Clsid(c.fullCopy ? wia::WiaImgFmt_JPEG : wia::WiaImgFmt_MEMORYBMP));
    EXPECT_EQ(bitmap.Width(), 6);
    EXPECT_EQ(io.Params().Width, 6);
    EXPECT_EQ(io.Params().DpiX(), 150);
    // Only the JPEG page's full parameter copy resets JPEG_Progressive. The bitmap page passes on
    // just its size and dpi, so the flag stays true.
    EXPECT_EQ(io.Params().JPEG_Progressive, !c.fullCopy);
    EXPECT_EQ(wia.TransferFormat(), c.fullCopy ? ovtfJpeg : ovtfRawBitmap);
  }
}

TEST_F(WiaTransferTest, ProgressRefusingAtHalfWayCancelsTheTransfer) {
  // Each 4 × 4 page is 40 + 48 = 88 bytes, which with 32-byte bands is 32 + 32 + 24. Each band
  // reports 25 percent more progress, so the refusal comes at 50, partway through the first page.
  Scanner({MemoryBitmap(4, 4, 100), MemoryBitmap(4, 4, 100)}, wia::WiaImgFmt_MEMORYBMP, 32)->percentPerBand = 25;
  TOVBitmap bitmap;
  int pages = 0;
  std::vector<int> reported;
  TOVWia& wia = Engine();
  wia.ProcessingBitmap = &bitmap;
  wia.OnGetPage = [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; };
  wia.OnProgress = [&](int per) {
    reported.push_back(per);
    return per < 50;
  };
  EXPECT_FALSE(wia.Transfer(nullptr, true));
  EXPECT_EQ(reported.back(), 50);
  // The transfer is cancelled before the first page completes, so OnGetPage never runs.
  EXPECT_EQ(pages, 0);
  // Without the cancel the same transfer succeeds.
  wia.OnProgress = [](int) { return true; };
  // The same engine then transfers both pages.
  EXPECT_TRUE(wia.Transfer(nullptr, true));
  EXPECT_EQ(pages, 2);
}

TEST_F(WiaTransferTest, NoItemAndNoPictureToTakeMeansNoTransfer) {
  service->AddDevice("Bare");
  TOVWia& wia = Engine();
  EXPECT_FALSE(wia.Transfer(nullptr, false));  // a scanner refuses to take a picture
  // The take-picture command was still sent once to the root. After SetTakePicture(false) no
  // further command is sent.
  EXPECT_EQ(service->devices[0].root->commands.size(), 1u);
  wia.SetTakePicture(false);
  EXPECT_FALSE(wia.Transfer(nullptr, false));
  EXPECT_EQ(service->devices[0].root->commands.size(), 1u);
}

TEST_F(WiaTransferTest, ItemWithoutDataTransferIsNotTransferred) {
  FakeItem* image = Scanner({MemoryBitmap(2, 2, 100)}, wia::WiaImgFmt_MEMORYBMP);
  // The image item is marked as not transferable.
  image->transferable = false;
  EXPECT_FALSE(Engine().Transfer(nullptr, false));
}

TEST_F(WiaTransferTest, CameraTakesAPictureTransfersItAndDeletesItWhenAsked) {
  fake_wia::FakeDevice& camera =
      service->AddDevice("Camera", wia::MAKE_STIDEVICE_TYPE(wia::StiDeviceTypeDigitalCamera, 0));
  FakeItem* root = camera.root.Get();
  // With no sizes given, InBands puts the whole bitmap in one band.
  root->AddChild(wia::WiaItemTypeImage, "Old")->pages.push_back(InBands(MemoryBitmap(2, 2, 72), {}));
  FakeItem* taken = nullptr;
  fake_wia::FakeDevMgr* manager = service.Get();
  // On WIA_CMD_TAKE_PICTURE the fake root adds "New" with a 7 × 5 page and raises item-created.
  root->onCommand = [&](const wia::GUID& command, wia::IWiaItem**) {
    if (command == wia::WIA_CMD_TAKE_PICTURE) {
      taken = root->AddChild(wia::WiaItemTypeImage, "New");
      taken->pages.push_back(InBands(MemoryBitmap(7, 5, 96), {}));
      manager->Raise(wia::WIA_EVENT_ITEM_CREATED);
    }
    return wia::S_OK;
  };
  TOVBitmap bitmap;
  TOVWia& wia = Engine();
  wia.ProcessingBitmap = &bitmap;
  ASSERT_TRUE(wia.ConnectTo(0));
  EXPECT_FALSE(wia.TakePicture());  // cameras transfer what they hold unless asked
  // Without take-picture, the existing item "Old" (2 pixels wide) is transferred.
  ASSERT_TRUE(wia.Transfer(nullptr, false));
  EXPECT_EQ(bitmap.Width(), 2);

  wia.SetTakePicture(true);
  wia.SetDeleteTakenPicture(true);
  // Now the engine takes a picture, transfers the new 7-wide image and marks it deleted.
  ASSERT_TRUE(wia.Transfer(nullptr, false));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(bitmap.Width(), 7);
  EXPECT_EQ(wia.LastEvent(), oveItemCreated);
  // The last command the root received is synchronize.
  EXPECT_EQ(root->commands.back(), wia::WIA_CMD_SYNCHRONIZE);
  EXPECT_TRUE(taken->type & wia::WiaItemTypeDeleted);
  // The engine's tree still holds two children after the delete.
  ASSERT_EQ(wia.Device()->Children.size(), 2u);
}

}  // namespace
