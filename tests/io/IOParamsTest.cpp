/*
 * Checks TIOParams alone and with an owner. It covers defaults, fields tied to one property, frame
 * delay by file type and deep copying by Assign. It also covers clearing and reporting metadata
 * groups, bits and samples by pixel format and access by name. Last, it checks how
 * SetDefaultParams treats size and resolution when the owner is a bitmap, a TOlvarnIO or nothing.
 */
#include "io/IOParams.h"

#include "bitmap/Bitmap.h"
#include "io/OlvarnIO.h"
#include "settings/GlobalSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(IOParams, DefaultsOfTheParametersSavingAndAcquisitionUse) {
  TIOParams p;
  EXPECT_EQ(p.FileType, 0);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  EXPECT_TRUE(p.GetMetaData);
  EXPECT_EQ(p.PNG_Compression, 5);
  EXPECT_EQ(p.PNG_Filter, ioPNG_FILTER_NONE);
  EXPECT_EQ(p.PNG_Background, TRGB{});
  EXPECT_EQ(p.BMP_Version, ioBMP_BM3);
  EXPECT_EQ(p.BMP_Compression, ioBMP_UNCOMPRESSED);
  EXPECT_FALSE(p.BMP_HandleTransparency);
  EXPECT_EQ(p.PS_PaperWidth, 595);
  EXPECT_EQ(p.PDF_PaperHeight, 842);
  EXPECT_EQ(p.PS_Title, "No Title");
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.BMPRAW_RowAlign, 8);
  EXPECT_EQ(p.TIFF_PageNumber, -1);
  EXPECT_EQ(p.TIFF_PageCount, -1);
}

// Setters of a shared property write through to every format field that mirrors it. For example,
// SetImageIndex(3) sets five per-format index fields.
TEST(IOParams, LinkedFieldsFollowTheirProperty) {
  TIOParams p;
  p.SetDpiX(150);
  p.SetDpiY(75);
  EXPECT_EQ(p.EXIF_XResolution, 150);
  EXPECT_EQ(p.EXIF_YResolution, 75);
  p.SetDpi(600);
  EXPECT_EQ(p.DpiX(), 600);
  EXPECT_EQ(p.DpiY(), 600);
  p.SetImageIndex(3);
  for (int v : {p.TIFF_ImageIndex, p.DCX_ImageIndex, p.GIF_ImageIndex, p.ICO_ImageIndex, p.CUR_ImageIndex})
    EXPECT_EQ(v, 3);
  p.SetImageCount(9);
  for (int v : {p.TIFF_ImageCount, p.AVI_FrameCount, p.GIF_ImageCount, p.MEDIAFILE_FrameCount}) EXPECT_EQ(v, 9);
  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.JPEG_GetExifThumbnail && p.RAW_GetExifThumbnail && p.OVN_GetThumbnail);
}

// The delay comes from the field of the current FileType. For GIF, 7 hundredths give 70 ms. AVI
// (15) uses its 40 directly. Type 28 derives 40 from a frame rate of 25, that is 1000 / 25. PNG
// (8) gives 0.
TEST(IOParams, ImageDelayTimeComesFromTheFormatFields) {
  TIOParams p;
  p.GIF_DelayTime = 7;
  p.AVI_FrameDelayTime = 40;
  p.DICOM_FrameRate = 25;
  struct Case {
    int fileType;
    int ms;
  } cases[] = {{2, 70}, {15, 40}, {28, 40}, {8, 0}};
  for (const Case& c : cases) {
    p.FileType = c.fileType;
    EXPECT_EQ(p.ImageDelayTime(), c.ms) << c.fileType;
  }
}

TEST(IOParams, AssignCopiesEverythingIntoPrivateStorage) {
  TIOParams source;
  source.SetColorMap({MakeRGB(1, 2, 3), MakeRGB(4, 5, 6)});
  source.PNG_TextKeys = {"k"};
  source.SetDpiX(123);
  source.SetImageIndex(2);
  // Set after SetImageIndex, so Assign must copy the field as it stands, not recompute it from the
  // shared property.
  source.TIFF_ImageIndex = 5;  // set on its own after the linked property
  source.Dict["a"] = "b";
  TIOParams copy;
  copy.Assign(source);
  // Emptying the source after Assign shows that the copy holds its own colour map and key list.
  source.SetColorMap({});
  source.PNG_TextKeys.clear();
  EXPECT_EQ(copy.ColorMapCount(), 2);
  EXPECT_EQ(copy.ColorMap()[1], MakeRGB(4, 5, 6));
  EXPECT_EQ(copy.PNG_TextKeys, std::vector<std::string>{"k"});
  EXPECT_EQ(copy.DpiX(), 123);
  EXPECT_EQ(copy.ImageIndex(), 2);
  EXPECT_EQ(copy.TIFF_ImageIndex, 5);
  EXPECT_EQ(copy.Dict.at("a"), "b");
}

TEST(IOParams, ResetInfoClearsTheGroupsContainsInfoReports) {
  TIOParams p;
  EXPECT_TRUE(p.ContainsInfo().Empty());
  p.ImagingAnnot = "note";
  p.DICOM_Tags = {"(0010,0010)"};
  p.DICOM_RescaleSlope = 2;
  p.EXIF_HasEXIFData = true;
  p.InputICCProfile = "icc";
  p.IPTC_Info = {"caption"};
  p.JPEG_MarkerList = {{0xE1, "Exif"}, {0xE2, "ICC_PROFILE..."}};
  p.XMP_Info = "<x/>";
  p.PNG_TextKeys = {"Title"};
  // One flag per metadata group; each field set above makes its group report as present.
  const TOVMetaInfoItems all{ovrAnnotations, ovrDicomTags,   ovrEXIF, ovrICC,
                             ovrIPTC,        ovrJPEGMarkers, ovrXMP,  ovrOtherTextMeta};
  EXPECT_EQ(p.ContainsInfo(), all);

  // One marker remains, the 0xE2 one. The 0xE1 marker goes and the ICC data stays, since the ICC
  // group is not reset.
  p.ResetInfo({ovrJPEGMarkers});  // keeps the ICC markers unless the ICC group goes too
  ASSERT_EQ(p.JPEG_MarkerList.size(), 1u);
  EXPECT_EQ(p.JPEG_MarkerList[0].Marker, 0xE2);
  p.ResetInfo({ovrDicomTags, ovrXMP});
  // Resetting the DICOM group puts the rescale slope back to its default of 1, not 0.
  EXPECT_EQ(p.DICOM_RescaleSlope, 1.0);
  EXPECT_FALSE(p.ContainsInfo().Contains(ovrDicomTags));
  EXPECT_FALSE(p.ContainsInfo().Contains(ovrXMP));
  EXPECT_TRUE(p.ContainsInfo().Contains(ovrIPTC));
  // With no argument, every group is cleared.
  p.ResetInfo();
  EXPECT_TRUE(p.ContainsInfo().Empty());
}

TEST(IOParams, UpdateBPSAndSPPByPixelFormat) {
  struct Case {
    TOVPixelFormat format;
    int bps, spp;
  } cases[] = {{ov1g, 1, 1},    {ov8p, 8, 1},    {ov8g, 8, 1},   {ov16g, 16, 1},
               {ov24RGB, 8, 3}, {ov48RGB, 8, 3}, {ovCMYK, 8, 3}, {ovnull, 8, 3}};
  for (const Case& c : cases) {
    TIOParams p;
    p.UpdateBPSAndSPP(c.format);
    EXPECT_EQ(p.BitsPerSample, c.bps) << int(c.format);
    EXPECT_EQ(p.SamplesPerPixel, c.spp) << int(c.format);
    EXPECT_EQ(p.JPEG_ColorSpace == ioJPEG_GRAYLEV, c.format == ov8g) << int(c.format);
  }
}

TEST(IOParams, PropertiesByName) {
  TIOParams p;
  EXPECT_TRUE(p.SetProperty("BITSPERSAMPLE", "16"));
  EXPECT_EQ(p.BitsPerSample, 16);
  EXPECT_EQ(p.GetProperty("BitsPerSample"), "16");
  EXPECT_TRUE(p.SetProperty("DPIX", "200"));
  EXPECT_EQ(p.EXIF_XResolution, 200) << "through the setter";
  EXPECT_TRUE(p.SetProperty("png_interlaced", "true"));
  EXPECT_TRUE(p.PNG_Interlaced);
  EXPECT_EQ(p.GetProperty("PNG_INTERLACED"), "True");
  EXPECT_TRUE(p.SetProperty("PS_TITLE", "Scan"));
  EXPECT_EQ(p.PS_Title, "Scan");
  // Refused: unknown names, text that is no number, values out of range, read-only names.
  EXPECT_FALSE(p.SetProperty("NOSUCHTHING", "1"));
  EXPECT_FALSE(p.GetProperty("NOSUCHTHING").has_value());
  EXPECT_FALSE(p.SetProperty("PNG_COMPRESSION", "ten"));
  // 10 is numeric but out of the compression range, so it is refused too. After both refusals the
  // value is still 5.
  EXPECT_FALSE(p.SetProperty("PNG_COMPRESSION", "10"));
  EXPECT_EQ(p.PNG_Compression, 5);
  // Read-only, since the value is derived from FileType and the format fields.
  EXPECT_FALSE(p.SetProperty("IMAGEDELAYTIME", "5"));
}

TEST(IOParams, SetDefaultParamsTakesTheOwnersSizeAndKeepsAContainersResolution) {
  TOVBitmap image(30, 20, ov24RGB);
  TIOParams own(&image);
  own.SetDpiX(72);
  own.SetDefaultParams();
  EXPECT_EQ(own.Width, 30);
  EXPECT_EQ(own.Height, 20);
  // With a bitmap owner, the size comes from the bitmap and the resolution is kept. With a
  // TOlvarnIO owner, the size comes from its bitmap and the resolution goes back to 300.
  EXPECT_EQ(own.DpiX(), 72) << "a container's set keeps its resolution";

  TOlvarnIO io;
  io.OVBitmap()->Allocate(8, 6, ov8g);
  TIOParams componentSet(&io);
  componentSet.SetDpiX(72);
  componentSet.SetDefaultParams();
  EXPECT_EQ(componentSet.Width, 8);
  EXPECT_EQ(componentSet.Height, 6);
  EXPECT_EQ(componentSet.DpiX(), 300);
  EXPECT_EQ(componentSet.OlvarnIO(), &io);

  // An instance with no owner reads the library default. It is set back to 300 afterwards so later
  // tests see the usual value.
  OVGlobalSettings().SetDefaultDPIX(200);
  TIOParams loose;
  EXPECT_EQ(loose.DpiX(), 200) << "the library default, read when needed";
  OVGlobalSettings().SetDefaultDPIX(300);
}

}  // namespace
