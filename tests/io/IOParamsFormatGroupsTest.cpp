// The per-format groups of TIOParams: defaults, copying, resetting and access by name.
#include "io/IOParams.h"

#include "settings/GlobalSettings.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using IOParamsFormatGroups = test_support::LibraryTest;

// One field of the groups, with a text that differs from its default.
struct FieldCase {
  // The name GetProperty and SetProperty take, the same as the field's identifier.
  std::string name;
  // False for fields that have no text form; only the JPEG marker list type is treated so.
  bool hasText = true;
  // A valid text whose value differs from the fresh default, so that writing it is observable.
  std::string changed;
};

// Builds a case for one field from its C++ type, starting from the field's default text in a fresh
// TIOParams. Booleans flip between "True" and "False", and enums switch between "0" and "1". Ints
// add 3, so a default of 160 becomes "163" and -1 becomes "2". Doubles take "12.25", strings a
// fixed text, and string lists two lines. A type not listed fails the build through the dependent
// static_assert.
template <typename T>
FieldCase MakeCase(const char* name, const TIOParams& fresh) {
  FieldCase c;
  c.name = name;
  if constexpr (std::is_same_v<T, TIOJPEGMarkerList>) {
    c.hasText = false;
  } else {
    // "<missing>" marks an absent property, so the checks later report the field by name.
    const std::string current = fresh.GetProperty(name).value_or("<missing>");
    if constexpr (std::is_same_v<T, bool>) c.changed = current == "True" ? "False" : "True";
    else if constexpr (std::is_enum_v<T>) c.changed = current == "0" ? "1" : "0";
    else if constexpr (std::is_same_v<T, int>) c.changed = std::to_string(std::stoi(current) + 3);
    else if constexpr (std::is_same_v<T, double>) c.changed = "12.25";
    else if constexpr (std::is_same_v<T, std::string>) c.changed = "changed text";
    else if constexpr (std::is_same_v<T, TRGB>) c.changed = "1193046";  // 0x123456
    else if constexpr (std::is_same_v<T, TIOStringList>) c.changed = "first\nsecond";
    else static_assert(!sizeof(T), "a field type the test does not know");
  }
  return c;
}

// Expands the OV_IO_ALL_FORMAT_FIELDS X-macro with a callback that adds one case per field, in the
// macro's order. A field added to the macro is therefore covered here with no edit. Only the type
// and name are used; the default argument is ignored.
std::vector<FieldCase> EveryField() {
  const TIOParams fresh;
  std::vector<FieldCase> cases;
#define OV_TEST_FIELD_CASE(Type, Name, Default) cases.push_back(MakeCase<Type>(#Name, fresh));
  OV_IO_ALL_FORMAT_FIELDS(OV_TEST_FIELD_CASE)
#undef OV_TEST_FIELD_CASE
  return cases;
}

// Writes every text-capable field's changed text. An ASSERT failure ends this helper, not the
// calling test.
void ChangeEveryField(TIOParams& p) {
  for (const FieldCase& c : EveryField())
    if (c.hasText) {
      ASSERT_TRUE(p.SetProperty(c.name, c.changed)) << c.name;
    }
  // The marker list has no text form, so it is set directly.
  p.JPEG_MarkerList = {{0xE1, "Exif"}};
}

// Defaults as text: enums read as their ordinal, booleans as "True" or "False", reals without
// trailing zeros, and an unset string as "".
TEST_F(IOParamsFormatGroups, DefaultsOfTheGroupFields) {
  const TIOParams p;
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"JPEG_ChromaSubsampling", "0"},
      {"JPEG_OriginalWidth", "0"},
      {"JPEG_RestartInterval", "0"},
      {"TIFF_ByteOrder", "0"},
      {"TIFF_BigTIFF", "False"},
      {"TIFF_JPEGColorSpace", "2"},
      {"TIFF_ZIPCompression", "6"},
      {"TIFF_GetTile", "-1"},
      {"TIFF_Predictor", "1"},
      {"TIFF_PlanarConf", "1"},
      {"TIFF_Orientation", "1"},
      {"TIFF_PageNumber", "-1"},
      {"GIF_Version", "GIF89a"},
      {"GIF_Action", "0"},
      {"GIF_RepeatCount", "0"},
      {"GIF_TranspColor", "0"},
      {"J2000_Rate", "1"},
      {"J2000_Levels", "5"},
      {"J2000_Layers", "1"},
      {"PCX_Version", "5"},
      {"PCX_Compression", "True"},
      {"DICOM_RescaleSlope", "1"},
      {"DICOM_Compression", "0"},
      {"DICOM_JPEGQuality", "80"},
      {"TGA_Compressed", "True"},
      {"TGA_AspectRatio", "1"},
      {"TGA_Gamma", "2.2"},
      {"EXIF_HasEXIFData", "False"},
      {"EXIF_XResolution", "300"},
      {"EXIF_FNumber", "0"},
      {"EXIF_GPSLatitudeRef", ""},
      {"EXIF_XPRating", "0"},
      {"PS_Title", "No Title"},
      {"PS_PaperWidth", "595"},
      {"PDF_PaperHeight", "842"},
      {"PDF_Title", ""},
      {"PDF_PageMargin", "0"},
      {"RAW_Gamma", "0.6"},
      {"RAW_QuickInterpolate", "True"},
      {"RAW_AutoRotate", "True"},
      {"RAW_BlackLevel", "-1"},
      {"BMPRAW_RowAlign", "8"},
      {"BMPRAW_ChannelOrder", "0"},
      {"PSD_ReplaceLayers", "True"},
      {"HDP_ImageQuality", "0.9"},
      {"OVN_SaveThumbnail", "True"},
      {"OVN_ThumbnailSize", "160"},
      {"SVG_ImageFormat", "8"},
      {"WIC_Quality", "0.9"},
      {"MEDIAFILE_FrameDelayTime", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.GetProperty(c.name), c.text) << c.name;
  EXPECT_TRUE(p.JPEG_MarkerList.empty());
  EXPECT_EQ(p.TIFF_JPEGColorSpace, ioJPEG_YCbCr);
}

// Some fields take their defaults from the global IOParamDefaults when a TIOParams is constructed.
// Later changes to the globals do not reach an existing instance until SetDefaultParams reads them
// again.
TEST_F(IOParamsFormatGroups, LibraryDefaultsDecideTheirFields) {
  TOVIOParamDefaults& defaults = OVGlobalSettings().IOParamDefaults();
  const TOVIOParamDefaults saved = defaults;
  defaults.RAW_UseAutoWB = true;
  defaults.RAW_QuickInterpolate = false;
  defaults.RAW_GetEmbeddedJpeg = true;
  defaults.RAW_Interpolation = 2;
  defaults.DICOM_Range = 1;
  defaults.JPEG_Quality = 65;
  TIOParams p;
  // The globals are put back before any check, so p keeps the changed values. SetDefaultParams
  // below then reads the restored ones.
  defaults = saved;
  EXPECT_TRUE(p.RAW_UseAutoWB);
  EXPECT_FALSE(p.RAW_QuickInterpolate);
  EXPECT_TRUE(p.RAW_GetEmbeddedJpeg);
  EXPECT_EQ(p.RAW_Interpolation, 2);
  EXPECT_EQ(p.DICOM_Range, 1);
  EXPECT_EQ(p.JPEG_Quality, 65);
  p.SetDefaultParams();  // read again, now from the restored defaults
  EXPECT_FALSE(p.RAW_UseAutoWB);
  EXPECT_EQ(p.DICOM_Range, saved.DICOM_Range);
}

TEST_F(IOParamsFormatGroups, EveryFieldWithATextFormRoundTripsByName) {
  const std::vector<FieldCase> cases = EveryField();
  // A lower bound so that a macro expanding to few or no fields cannot let the loop pass
  // vacuously.
  ASSERT_GT(cases.size(), 300u);
  TIOParams p;
  const TIOParams untouched;
  for (const FieldCase& c : cases) {
    if (!c.hasText) {
      // Fields without a text form can be neither read nor written by name.
      EXPECT_FALSE(p.GetProperty(c.name).has_value()) << c.name;
      EXPECT_FALSE(p.SetProperty(c.name, "")) << c.name;
      continue;
    }
    const std::optional<std::string> before = p.GetProperty(c.name);
    ASSERT_TRUE(before.has_value()) << c.name;
    ASSERT_NE(*before, c.changed) << c.name;
    EXPECT_TRUE(p.SetProperty(c.name, c.changed)) << c.name;
    EXPECT_EQ(p.GetProperty(c.name), c.changed) << c.name;
    // A second, untouched instance shows that the write changed p only, not state shared between
    // instances.
    EXPECT_EQ(untouched.GetProperty(c.name), before) << c.name;
  }
}

TEST_F(IOParamsFormatGroups, AssignCopiesEveryFieldOfEveryGroup) {
  TIOParams source;
  ChangeEveryField(source);
  TIOParams copy;
  // Every field must read back by name as in the source. The direct reads below confirm the texts
  // reached the typed fields. "1" as TIFF_ByteOrder gives ioBigEndian. "first\nsecond" gives a
  // two-item list. 160 + 3 makes the thumbnail size 163, and -1 + 3 makes the black level 2.
  copy.Assign(source);
  for (const FieldCase& c : EveryField())
    if (c.hasText) {
      EXPECT_EQ(copy.GetProperty(c.name), source.GetProperty(c.name)) << c.name;
    }
  EXPECT_EQ(copy.JPEG_MarkerList, source.JPEG_MarkerList);
  // A changed value of each group, read through the fields themselves.
  EXPECT_EQ(copy.TIFF_ByteOrder, ioBigEndian);
  EXPECT_EQ(copy.GIF_Comments, (TIOStringList{"first", "second"}));
  EXPECT_EQ(copy.EXIF_GPSAltitude, 12.25);
  EXPECT_EQ(copy.TGA_Background, ColorToRGB(0x123456));
  EXPECT_EQ(copy.PDF_Author, "changed text");
  EXPECT_EQ(copy.RAW_BlackLevel, 2);
  EXPECT_EQ(copy.OVN_ThumbnailSize, 163);
}

TEST_F(IOParamsFormatGroups, SetDefaultParamsResetsEveryField) {
  TIOParams p;
  // EXIF_XResolution is one of the compared fields. Changing the resolution first shows that
  // SetDefaultParams also resets fields tied to DpiX.
  p.SetDpi(150);
  ChangeEveryField(p);
  p.SetDefaultParams();
  const TIOParams fresh;
  for (const FieldCase& c : EveryField())
    if (c.hasText) {
      EXPECT_EQ(p.GetProperty(c.name), fresh.GetProperty(c.name)) << c.name;
    }
  EXPECT_TRUE(p.JPEG_MarkerList.empty());
}

// Names match in any case. A refused write keeps the previous value, which the row's readBack
// checks. TGA_Background takes 255 but refuses 16777216, one past 24 bits, so 255 stays.
// FileTypeStr refuses writes and reads "" while FileType is 0.
TEST_F(IOParamsFormatGroups, PropertiesByNameAcceptOrRefuse) {
  struct Case {
    const char* name;
    const char* value;
    bool accepted;
    const char* readBack;  // text read afterwards; nullptr: the name has no readable value
  } cases[] = {
      {"TIFF_BYTEORDER", "1", true, "1"},
      {"TIFF_ByteOrder", "2", false, "1"},  // past the last ordinal
      {"tiff_byteorder", "-1", false, "1"},
      {"GIF_Action", "3", true, "3"},
      {"EXIF_FNumber", "2.8", true, "2.8"},
      {"EXIF_FNumber", "f/2.8", false, "2.8"},
      {"EXIF_FNumber", "nan", false, "2.8"},
      {"EXIF_FNumber", "1e400", false, "2.8"},
      {"EXIF_LensModel", "50 mm", true, "50 mm"},
      {"EXIF_GPSLatitudeRef", "N", true, "N"},
      {"GIF_Comments", "one\ntwo", true, "one\ntwo"},
      {"GIF_Comments", "", true, ""},
      {"TGA_Background", "255", true, "255"},
      {"TGA_Background", "16777216", false, "255"},
      {"PCX_Compression", "no", false, "True"},
      {"PSD_LoadLayers", "1", true, "True"},
      {"JPEG_Quality", "0", false, "80"},  // the narrower range of the quality stays
      {"RAW_Gamma", "0.45", true, "0.45"},
      {"OVN_ThumbnailSize", "256", true, "256"},
      {"OVN_ThumbnailSize", "25x", false, "256"},
      {"FileTypeStr", "PNG", false, ""},
      {"JPEG_MarkerList", "", false, nullptr},
      {"NoSuchField", "1", false, nullptr},
      {"EXIF_", "1", false, nullptr},
      {"", "", false, nullptr},
  };
  // One instance serves the whole table, so each row starts from what the earlier rows left.
  TIOParams p;
  for (const Case& c : cases) {
    EXPECT_EQ(p.SetProperty(c.name, c.value), c.accepted) << c.name << " = " << c.value;
    if (c.readBack == nullptr) {
      EXPECT_FALSE(p.GetProperty(c.name).has_value()) << c.name;
    } else {
      EXPECT_EQ(p.GetProperty(c.name), c.readBack) << c.name;
    }
  }
  // The last GIF_Comments row wrote "", which must give no items, not one empty item.
  EXPECT_EQ(p.GIF_Comments, TIOStringList{}) << "an empty text is an empty list";
  // The colour number 255 reads back as MakeRGB(255, 0, 0), so red sits in the low byte of that
  // number.
  EXPECT_EQ(p.TGA_Background, MakeRGB(255, 0, 0));
}

TEST_F(IOParamsFormatGroups, ResetInfoClearsTheWholeExifGroupAndLeavesOptions) {
  TIOParams p;
  p.SetDpiX(200);
  p.EXIF_HasEXIFData = true;
  p.EXIF_LensModel = "lens";
  p.EXIF_GPSLatitudeDegrees = 45;
  p.EXIF_XPTitle = "title";
  p.EXIF_XResolution = 72;  // read from a file, apart from DpiX
  p.DICOM_Tags = {"(0028,1050)"};
  p.DICOM_WindowWidth = 400;
  p.DICOM_Compression = ioDICOM_JPEG;
  p.PDF_Author = "writer option";
  p.TGA_ImageName = "name";
  p.TGA_Gamma = 1.8;
  // Clears three groups: EXIF, DICOM tags and other text metadata. Saving options inside the same
  // format groups stay as they were.
  p.ResetInfo({ovrEXIF, ovrDicomTags, ovrOtherTextMeta});
  EXPECT_FALSE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_LensModel, "");
  EXPECT_EQ(p.EXIF_GPSLatitudeDegrees, 0.0);
  EXPECT_EQ(p.EXIF_XPTitle, "");
  // EXIF_XResolution is not zeroed but taken again from DpiX, here 200.
  EXPECT_EQ(p.EXIF_XResolution, 200.0) << "follows DpiX again";
  EXPECT_TRUE(p.DICOM_Tags.empty());
  EXPECT_EQ(p.DICOM_WindowWidth, 0.0);
  EXPECT_EQ(p.TGA_ImageName, "");
  // Saving options are not metadata.
  EXPECT_EQ(p.DICOM_Compression, ioDICOM_JPEG);
  EXPECT_EQ(p.PDF_Author, "writer option");
  EXPECT_EQ(p.TGA_Gamma, 1.8);
  // No group still holds data after the reset, so ContainsInfo reports nothing.
  EXPECT_TRUE(p.ContainsInfo().Empty());
}

TEST_F(IOParamsFormatGroups, DescriptionsForDisplay) {
  TIOParams p;
  EXPECT_EQ(p.FileTypeStr(), "");
  p.FileType = 8;
  // The name is matched in any case and yields the registry's full name for type 8.
  EXPECT_EQ(p.GetProperty("FILETYPESTR"), "Portable Network Graphics");
  p.FileType = 12345;
  EXPECT_EQ(p.FileTypeStr(), "") << "an unknown identifier has no name";
  p.Width = 640;
  p.Height = 480;
  p.BitsPerSample = 16;
  p.SamplesPerPixel = 1;
  p.SetDpiX(200);
  // DpiY keeps its default 300, giving "200 x 300". Bits per pixel is 16 bits × 1 sample.
  EXPECT_EQ(p.ImageInfoStr(), "640 x 480 pixels, 16 bits per pixel, 200 x 300 dpi");
}

}  // namespace
