/*
 * Implements the image parameter set: defaults drawn from the global settings, linked properties
 * that write one value into several per-format fields, clearing and reporting of metadata groups,
 * and access to every parameter by a case-insensitive text name. SetDefaultParams resets by
 * assigning a fresh TIOFormatGroups over this object's base, then reapplies the links and the
 * settings' defaults, so its steps must stay in order. The attachment to an IO object, a bitmap or
 * neither decides where Width and Height come from and whether the resolution is reset. The name
 * table is built once, on first use, and maps upper-cased names to closures that format, parse and
 * range-check text.
 */
#include "io/IOParams.h"

#include "bitmap/Bitmap.h"
#include "io/FileFormatRegistry.h"
#include "io/OlvarnIO.h"
#include "settings/GlobalSettings.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

TIOParams::TIOParams() { SetDefaultParams(); }

// Attach comes before SetDefaultParams because the defaults read fOwnerIO and fOwnerBitmap to take
// the image size.
TIOParams::TIOParams(TOlvarnIO* owner) {
  Attach(owner, nullptr);
  SetDefaultParams();
}

TIOParams::TIOParams(TOVBitmap* owner) {
  Attach(nullptr, owner);
  SetDefaultParams();
}

TIOParams::~TIOParams() = default;

// fAttachedToBitmap follows a non-null bitmap here; the factory at the end of this file sets it
// without any bitmap.
void TIOParams::Attach(TOlvarnIO* io, TOVBitmap* bitmap) {
  fOwnerIO = io;
  fOwnerBitmap = bitmap;
  fAttachedToBitmap = bitmap != nullptr;
}

// The EXIF resolution entry is written with the DPI so the two never differ; ResetEXIF restores
// the same link.
void TIOParams::SetDpiX(int value) {
  fDpiX = value;
  EXIF_XResolution = value;
}

void TIOParams::SetDpiY(int value) {
  fDpiY = value;
  EXIF_YResolution = value;
}

// One index is fanned out to five per-format fields; a later direct write to one of them is not
// seen by ImageIndex.
void TIOParams::SetImageIndex(int value) {
  fImageIndex = value;
  TIFF_ImageIndex = value;
  DCX_ImageIndex = value;
  GIF_ImageIndex = value;
  ICO_ImageIndex = value;
  CUR_ImageIndex = value;
}

// As with the index, ImageCount keeps its own copy, so a direct write to TIFF_ImageCount leaves it
// unchanged.
void TIOParams::SetImageCount(int value) {
  fImageCount = value;
  TIFF_ImageCount = value;
  AVI_FrameCount = value;
  GIF_ImageCount = value;
  MEDIAFILE_FrameCount = value;
}

void TIOParams::SetGetThumbnail(bool value) {
  fGetThumbnail = value;
  JPEG_GetExifThumbnail = value;
  RAW_GetExifThumbnail = value;
  OVN_GetThumbnail = value;
}

// The cases are the ids of GIF, AVI, MediaFile, MediaFileWmv and DICOM. GIF's stored delay is
// scaled by ten (5 gives 50); a DICOM frame rate of 25 gives lround(1000.0 / 25) = 40, and a rate
// of zero or below gives 0 instead of dividing.
int TIOParams::ImageDelayTime() const {
  switch (FileType) {
    case 2:
      return GIF_DelayTime * 10;
    case 15:
      return AVI_FrameDelayTime;
    case 22:
    case 23:
      return static_cast<int>(std::lround(MEDIAFILE_FrameDelayTime));
    case 28:
      return DICOM_FrameRate > 0 ? static_cast<int>(std::lround(1000.0 / DICOM_FrameRate)) : 0;
    default:
      return 0;
  }
}

std::string TIOParams::FileTypeStr() const {
  // FindFileFormatById raises when the registry is not built, so this can throw; 0 and unknown ids
  // give "".
  const TOVFileFormatInfo* format = FindFileFormatById(FileType);
  return format != nullptr ? format->FullName : std::string();
}

std::string TIOParams::ImageInfoStr() const {
  // E.g. 640 by 480, 8 bits per sample, 3 samples and 300 dpi give "640 x 480 pixels, 24 bits per
  // pixel, 300 x 300 dpi".
  return std::to_string(Width) + " x " + std::to_string(Height) + " pixels, " +
         std::to_string(BitsPerSample * SamplesPerPixel) + " bits per pixel, " + std::to_string(fDpiX) + " x " +
         std::to_string(fDpiY) + " dpi";
}

void TIOParams::FreeColorMap() {
  fColorMap.clear();
  // shrink_to_fit asks the vector to give back its capacity as well as its elements.
  fColorMap.shrink_to_fit();
}

void TIOParams::SetDefaultParams() {
  const TOVOlvarnGlobalSettings& settings = OVGlobalSettings();
  Dict.clear();
  FreeColorMap();
  FileName.clear();
  FileType = 0;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  NativePixelFormat = false;

  // Size comes from the owning bitmap, else from the owning IO's bitmap (an IO without one leaves
  // Width and Height as they were), else a detached container set gets 0 by 0; a plain set with no
  // owner keeps its previous size.
  if (fOwnerBitmap != nullptr) {
    Width = fOwnerBitmap->Width();
    Height = fOwnerBitmap->Height();
  } else if (fOwnerIO != nullptr) {
    if (TOVBitmap* image = fOwnerIO->OVBitmap(); image != nullptr) {
      Width = image->Width();
      Height = image->Height();
    }
  } else if (fAttachedToBitmap) {
    Width = 0;  // a container's own set that cannot see its container
    Height = 0;
  }
  OriginalWidth = 0;
  OriginalHeight = 0;
  // Any set flagged as attached keeps its resolution here, so a reset does not undo the
  // container's DPI.
  if (!fAttachedToBitmap) {
    SetDpiX(settings.DefaultDPIX());
    SetDpiY(settings.DefaultDPIY());
  }
  GetMetaData = true;
  IsResource = false;
  EnableAdjustOrientation = OVGlobalSettings().IOParamDefaults().EnableAdjustOrientation;

  // Every per-format group back to its declared defaults, then what the settings decide
  // and the fields linked to the properties above.
  static_cast<TIOFormatGroups&>(*this) = TIOFormatGroups{};
  // The group assignment above wiped the linked fields, so the link setters write them again;
  // ResetEXIF must follow so it copies the final DPI back into the EXIF resolution entries.
  SetImageIndex(0);
  SetImageCount(0);
  SetGetThumbnail(false);
  ResetEXIF();
  // These settings defaults override the groups' declared ones and must come after the group
  // reset, which would otherwise undo them.
  const TOVIOParamDefaults defaults = OVGlobalSettings().IOParamDefaults();
  JPEG_Quality = defaults.JPEG_Quality;
  JPEG_DCTMethod = defaults.JPEG_DCTMethod;
  JPEG_Scale = defaults.JPEG_Scale;
  RAW_HalfSize = defaults.RAW_HalfSize;
  RAW_AutoAdjustColors = defaults.RAW_AutoAdjustColors;
  RAW_QuickInterpolate = defaults.RAW_QuickInterpolate;
  RAW_UseAutoWB = defaults.RAW_UseAutoWB;
  RAW_UseCameraWB = defaults.RAW_UseCameraWB;
  RAW_GetEmbeddedJpeg = defaults.RAW_GetEmbeddedJpeg;
  RAW_Interpolation = defaults.RAW_Interpolation;
  PSD_LoadLayers = defaults.PSD_LoadLayers;
  DICOM_Range = defaults.DICOM_Range;
}

void TIOParams::ResetEXIF() {
  // Resetting the whole EXIF group also clears the resolution entries, hence the two lines after
  // it.
  static_cast<TIOEXIFGroup&>(*this) = TIOEXIFGroup{};
  // The resolution entries mirror DpiX and DpiY; they are not file metadata of their own.
  EXIF_XResolution = fDpiX;
  EXIF_YResolution = fDpiY;
}

void TIOParams::Assign(const TIOParams& source) {
  // Self-assignment returns at once; fOwnerIO, fOwnerBitmap and fAttachedToBitmap are never
  // copied.
  if (&source == this) return;
  // Every field is a value (strings, vectors, maps): member-wise copy gives private copies
  // of the colour map and the lists. The attachment stays this set's own. The per-format
  // groups are copied whole, so linked fields keep the source's own values even where they
  // were set apart from their property (TIFF_ImageIndex after ImageIndex).
  static_cast<TIOFormatGroups&>(*this) = source;
  FileName = source.FileName;
  FileType = source.FileType;
  BitsPerSample = source.BitsPerSample;
  SamplesPerPixel = source.SamplesPerPixel;
  Width = source.Width;
  Height = source.Height;
  OriginalWidth = source.OriginalWidth;
  OriginalHeight = source.OriginalHeight;
  NativePixelFormat = source.NativePixelFormat;
  GetMetaData = source.GetMetaData;
  IsResource = source.IsResource;
  EnableAdjustOrientation = source.EnableAdjustOrientation;
  Dict = source.Dict;
  fColorMap = source.fColorMap;
  fDpiX = source.fDpiX;
  fDpiY = source.fDpiY;
  fImageIndex = source.fImageIndex;
  fImageCount = source.fImageCount;
  fGetThumbnail = source.fGetThumbnail;
}

void TIOParams::Assign(const TOVImageParams& source) {
  // A full set is copied whole; any other TOVImageParams passes only its resolution, through the
  // setters so the EXIF entries follow.
  if (const auto* full = dynamic_cast<const TIOParams*>(&source)) {
    Assign(*full);
    return;
  }
  SetDpiX(source.DpiX());
  SetDpiY(source.DpiY());
}

// Copies bit depth, samples and the compression fields of PNG, BMP, JPEG, TIFF, PCX and TGA; every
// other field of this set is kept.
void TIOParams::AssignCompressionInfo(const TIOParams& source) {
  BitsPerSample = source.BitsPerSample;
  SamplesPerPixel = source.SamplesPerPixel;
  PNG_Interlaced = source.PNG_Interlaced;
  PNG_Filter = source.PNG_Filter;
  PNG_Compression = source.PNG_Compression;
  BMP_Compression = source.BMP_Compression;
  JPEG_Quality = source.JPEG_Quality;
  JPEG_ColorSpace = source.JPEG_ColorSpace;
  JPEG_Progressive = source.JPEG_Progressive;
  TIFF_Compression = source.TIFF_Compression;
  TIFF_PhotometInterpret = source.TIFF_PhotometInterpret;
  TIFF_JPEGQuality = source.TIFF_JPEGQuality;
  PCX_Compression = source.PCX_Compression;
  TGA_Compressed = source.TGA_Compressed;
}

namespace {
// ICC profiles travel in APP2 "ICC_PROFILE" markers; they stay unless the ICC group goes too.
bool IsICCMarker(const TIOJPEGMarker& m) { return m.Marker == 0xE2 && m.Data.rfind("ICC_PROFILE", 0) == 0; }
}  // namespace

void TIOParams::ResetInfo(TOVMetaInfoItems items) {
  // An empty item set means every group. Trace for {ovrJPEGMarkers} alone: has(ovrICC) is false,
  // so ICC markers stay in JPEG_MarkerList and InputICCProfile stays too; for {ovrICC} alone the
  // profile is cleared but the marker list is left untouched.
  const bool all = items.Empty();
  auto has = [&](TOVMetaInfoItem item) { return all || items.Contains(item); };
  if (has(ovrAnnotations)) {
    ImagingAnnot.clear();
    OlvarnAnnot.clear();
  }
  if (has(ovrDicomTags)) {
    DICOM_Tags.clear();
    // The rescale pair goes back to slope 1 and intercept 0, and window centre and width to 0,
    // rather than being left at values from the old tags.
    DICOM_RescaleSlope = 1.0;
    DICOM_RescaleIntercept = 0.0;
    DICOM_WindowCenter = DICOM_WindowWidth = 0.0;
  }
  if (has(ovrEXIF)) ResetEXIF();
  if (has(ovrICC)) InputICCProfile.clear();
  if (has(ovrIPTC)) IPTC_Info.clear();
  if (has(ovrJPEGMarkers)) {
    if (has(ovrICC)) JPEG_MarkerList.clear();
    else std::erase_if(JPEG_MarkerList, [](const TIOJPEGMarker& m) { return !IsICCMarker(m); });
  }
  if (has(ovrXMP)) XMP_Info.clear();
  if (has(ovrOtherTextMeta)) {
    GIF_Comments.clear();
    PNG_TextKeys.clear();
    PNG_TextValues.clear();
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TGA_Descriptor.clear();
    TGA_Author.clear();
    TGA_ImageName.clear();
    PXM_Comments.clear();
  }
}

TOVMetaInfoItems TIOParams::ContainsInfo() const {
  // Reports a group when any of its fields holds something; EXIF is judged by EXIF_HasEXIFData
  // rather than by its fields, and PNG text counts by its keys only.
  TOVMetaInfoItems result;
  if (!ImagingAnnot.empty() || !OlvarnAnnot.empty()) result.Include(ovrAnnotations);
  if (!DICOM_Tags.empty()) result.Include(ovrDicomTags);
  if (EXIF_HasEXIFData) result.Include(ovrEXIF);
  if (!InputICCProfile.empty()) result.Include(ovrICC);
  if (!IPTC_Info.empty()) result.Include(ovrIPTC);
  if (!JPEG_MarkerList.empty()) result.Include(ovrJPEGMarkers);
  if (!XMP_Info.empty()) result.Include(ovrXMP);
  if (!GIF_Comments.empty() || !PNG_TextKeys.empty() || !TIFF_DocumentName.empty() || !TIFF_ImageDescription.empty() ||
      !TIFF_PageName.empty() || !TGA_Descriptor.empty() || !TGA_Author.empty() || !TGA_ImageName.empty() ||
      !PXM_Comments.empty())
    result.Include(ovrOtherTextMeta);
  return result;
}

void TIOParams::UpdateBPSAndSPP(TOVPixelFormat pixelFormat) {
  // Only ov8g also sets the JPEG colour space to grey levels; ov8p leaves it. Any pixel format not
  // listed is treated as 8 bits by 3 samples.
  switch (pixelFormat) {
    case ov1g:
      BitsPerSample = 1;
      SamplesPerPixel = 1;
      break;
    case ov8p:
      BitsPerSample = 8;
      SamplesPerPixel = 1;
      break;
    case ov8g:
      BitsPerSample = 8;
      SamplesPerPixel = 1;
      JPEG_ColorSpace = ioJPEG_GRAYLEV;
      break;
    case ov16g:
      BitsPerSample = 16;
      SamplesPerPixel = 1;
      break;
    default:
      BitsPerSample = 8;
      SamplesPerPixel = 3;
      break;
  }
}

// ---- properties by name ----------------------------------------------------------------

namespace {

// The text face of one parameter: get formats the value, set parses text and returns false,
// leaving the field unchanged, when it refuses.
struct PropertyAccess {
  std::function<std::string(const TIOParams&)> get;
  std::function<bool(TIOParams&, const std::string&)> set;
};

// The whole text must be a decimal int: "", " 5", "5x" and "+5" are refused, as is a value past
// int's range, which from_chars reports as out of range.
std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string Upper(const std::string& s) {
  std::string u;
  for (char c : s) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Case-insensitive: "true", "TRUE" and "1" give true; "yes" is refused.
std::optional<bool> ParseBool(const std::string& text) {
  const std::string t = Upper(text);
  if (t == "TRUE" || t == "1") return true;
  if (t == "FALSE" || t == "0") return false;
  return std::nullopt;
}

std::string BoolText(bool v) { return v ? "True" : "False"; }

template <typename Get, typename Set>
PropertyAccess IntProperty(Get get, Set set, int minimum = INT32_MIN, int maximum = INT32_MAX) {
  return {[get](const TIOParams& p) { return std::to_string(get(p)); },
          [set, minimum, maximum](TIOParams& p, const std::string& text) {
            auto v = ParseInt(text);
            if (!v || *v < minimum || *v > maximum) return false;
            set(p, *v);
            return true;
          }};
}

template <typename Get, typename Set>
PropertyAccess BoolProperty(Get get, Set set) {
  return {[get](const TIOParams& p) { return BoolText(get(p)); },
          [set](TIOParams& p, const std::string& text) {
            auto v = ParseBool(text);
            if (!v) return false;
            set(p, *v);
            return true;
          }};
}

// The value travels as int and is cast back to the field's type, so the macro also serves enum
// fields; extra arguments become the minimum and maximum.
#define OV_INT_FIELD(Name, ...)                                                                               \
  {                                                                                                           \
#Name, IntProperty([](const TIOParams& p) { return static_cast<int>(p.Name); },                           \
                       [](TIOParams& p, int v) { p.Name = static_cast<decltype(p.Name)>(v); }, ##__VA_ARGS__) \
  }
#define OV_BOOL_FIELD(Name)                                                                                  \
  {                                                                                                          \
#Name, BoolProperty([](const TIOParams& p) { return p.Name; }, [](TIOParams& p, bool v) { p.Name = v; }) \
  }
#define OV_STRING_FIELD(Name)                                                             \
  {                                                                                       \
#Name, PropertyAccess {                                                               \
      [](const TIOParams& p) { return p.Name; }, [](TIOParams& p, const std::string& v) { \
        p.Name = v;                                                                       \
        return true;                                                                      \
      }                                                                                   \
    }                                                                                     \
  }

// The last ordinal of each enumeration a property may hold; a value past it is refused.
constexpr int LastOrdinal(TIOPNGFilter) { return ioPNG_FILTER_ALL; }
constexpr int LastOrdinal(TIOBMPVersion) { return ioBMP_V5; }
constexpr int LastOrdinal(TIOBMPCompression) { return ioBMP_RLE; }
constexpr int LastOrdinal(TIOJPEGColorSpace) { return ioJPEG_YCbCrK; }
constexpr int LastOrdinal(TIOTIFFCompression) { return ioTIFF_DEFLATE; }
constexpr int LastOrdinal(TIOTIFFPhotometInterpret) { return ioTIFF_CIELAB; }
constexpr int LastOrdinal(TIOByteOrder) { return ioBigEndian; }
constexpr int LastOrdinal(TIOJPEGChromaSubsampling) { return ioJPEG_444; }
constexpr int LastOrdinal(TIOGIFAction) { return ioGIF_RestorePrev; }
constexpr int LastOrdinal(TIODICOMCompression) { return ioDICOM_J2000; }
constexpr int LastOrdinal(TIOBMPRAWChannelOrder) { return ioBMPRAW_BGR; }

// Partial text is refused, and so are results that are not finite.
std::optional<double> ParseDouble(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// to_chars without a precision writes the shortest text that parses back to the same double; a
// failed write gives "".
std::string DoubleText(double v) {
  char buffer[32];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);  // shortest that reads back
  return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

// Lines are joined with '\n' and no trailing newline, the form SplitLines reads back.
std::string JoinLines(const TIOStringList& list) {
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text += '\n';
    text += list[i];
  }
  return text;
}

// "" gives an empty list and "a\n" gives "a" and an empty line; a list holding a single empty line
// therefore comes back empty after a round trip.
TIOStringList SplitLines(const std::string& text) {
  TIOStringList list;
  if (text.empty()) return list;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    list.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return list;
    start = end + 1;
  }
}

// The text form of one per-format field, chosen by the field's type.
template <typename Group, typename T>
std::optional<PropertyAccess> FieldProperty(T Group::*member) {
  // The branch is chosen at compile time by the field's type; a type with no branch yields
  // nullopt, and that field gets no entry in the table.
  if constexpr (std::is_same_v<T, bool>) {
    return BoolProperty([member](const TIOParams& p) { return p.*member; },
                        [member](TIOParams& p, bool v) { p.*member = v; });
  } else if constexpr (std::is_same_v<T, int>) {
    return IntProperty([member](const TIOParams& p) { return p.*member; },
                       [member](TIOParams& p, int v) { p.*member = v; });
  } else if constexpr (std::is_enum_v<T>) {
    // Enum fields accept 0 up to the LastOrdinal of their type; an enum field whose type has no
    // LastOrdinal overload fails to compile.
    return IntProperty([member](const TIOParams& p) { return static_cast<int>(p.*member); },
                       [member](TIOParams& p, int v) { p.*member = static_cast<T>(v); }, 0, LastOrdinal(T{}));
  } else if constexpr (std::is_same_v<T, double>) {
    return PropertyAccess{[member](const TIOParams& p) { return DoubleText(p.*member); },
                          [member](TIOParams& p, const std::string& text) {
                            auto v = ParseDouble(text);
                            if (!v) return false;
                            p.*member = *v;
                            return true;
                          }};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return PropertyAccess{[member](const TIOParams& p) { return p.*member; },
                          [member](TIOParams& p, const std::string& v) {
                            p.*member = v;
                            return true;
                          }};
  } else if constexpr (std::is_same_v<T, TRGB>) {
    // A TRGB field is exposed as a colour int through RGBToColor and ColorToRGB, limited to 0 to
    // 0xFFFFFF.
    return IntProperty([member](const TIOParams& p) { return static_cast<int>(RGBToColor(p.*member)); },
                       [member](TIOParams& p, int v) { p.*member = ColorToRGB(static_cast<TColor>(v)); }, 0, 0xFFFFFF);
  } else if constexpr (std::is_same_v<T, TIOStringList>) {
    return PropertyAccess{[member](const TIOParams& p) { return JoinLines(p.*member); },
                          [member](TIOParams& p, const std::string& v) {
                            p.*member = SplitLines(v);
                            return true;
                          }};
  } else {
    return std::nullopt;  // no text form (the JPEG marker list)
  }
}

PropertyAccess ReadOnly(std::function<std::string(const TIOParams&)> get) {
  // The setter always refuses, so SetProperty returns false for these names.
  return {std::move(get), [](TIOParams&, const std::string&) { return false; }};
}

using PropertyTable = std::map<std::string, PropertyAccess>;  // keyed by upper-case name

// The special entries go in first; emplace never replaces an existing key, so a group field listed
// here (JPEG_Quality with 1 to 100) keeps its narrower range over the generic entry added later.
PropertyTable BuildProperties() {
  // The parameters outside the per-format groups, and group fields with a narrower range than
  // their type gives; the generic per-field entries below do not replace these.
  const std::pair<const char*, PropertyAccess> special[] = {
      OV_STRING_FIELD(FileName),
      OV_INT_FIELD(FileType),
      OV_INT_FIELD(BitsPerSample, 1, 64),
      OV_INT_FIELD(SamplesPerPixel, 1, 16),
      OV_INT_FIELD(Width, 0),
      OV_INT_FIELD(Height, 0),
      OV_INT_FIELD(OriginalWidth, 0),
      OV_INT_FIELD(OriginalHeight, 0),
      {"DpiX", IntProperty([](const TIOParams& p) { return p.DpiX(); }, [](TIOParams& p, int v) { p.SetDpiX(v); })},
      {"DpiY", IntProperty([](const TIOParams& p) { return p.DpiY(); }, [](TIOParams& p, int v) { p.SetDpiY(v); })},
      {"Dpi", IntProperty([](const TIOParams& p) { return p.DpiX(); }, [](TIOParams& p, int v) { p.SetDpi(v); })},
      {"ImageIndex", IntProperty([](const TIOParams& p) { return p.ImageIndex(); },
                                 [](TIOParams& p, int v) { p.SetImageIndex(v); }, 0)},
      {"ImageCount", IntProperty([](const TIOParams& p) { return p.ImageCount(); },
                                 [](TIOParams& p, int v) { p.SetImageCount(v); }, 0)},
      {"ImageDelayTime", ReadOnly([](const TIOParams& p) { return std::to_string(p.ImageDelayTime()); })},
      {"ColorMapCount", ReadOnly([](const TIOParams& p) { return std::to_string(p.ColorMapCount()); })},
      OV_BOOL_FIELD(NativePixelFormat),
      {"GetThumbnail", BoolProperty([](const TIOParams& p) { return p.GetThumbnail(); },
                                    [](TIOParams& p, bool v) { p.SetGetThumbnail(v); })},
      OV_BOOL_FIELD(GetMetaData),
      OV_BOOL_FIELD(IsResource),
      OV_BOOL_FIELD(EnableAdjustOrientation),
      OV_INT_FIELD(PNG_Compression, 0, 9),
      OV_INT_FIELD(JPEG_Quality, 1, 100),
      OV_INT_FIELD(JPEG_Scale, 0),
      OV_INT_FIELD(GIF_DelayTime, 0),
      OV_INT_FIELD(PS_PaperWidth, 0),
      OV_INT_FIELD(PS_PaperHeight, 0),
      OV_INT_FIELD(PDF_PaperWidth, 0),
      OV_INT_FIELD(PDF_PaperHeight, 0),
      OV_INT_FIELD(BMPRAW_RowAlign, 1),
      {"FileTypeStr", ReadOnly([](const TIOParams& p) { return p.FileTypeStr(); })},
      {"ImageInfoStr", ReadOnly([](const TIOParams& p) { return p.ImageInfoStr(); })},
  };
  PropertyTable table;
  for (const auto& [name, access] : special) table.emplace(Upper(name), access);
  auto addField = [&table](const char* name, std::optional<PropertyAccess> access) {
    if (access) table.emplace(Upper(name), std::move(*access));
  };
// Expands to one addField call per per-format field that OV_IO_ALL_FORMAT_FIELDS lists.
#define OV_IO_ADD_FIELD_PROPERTY(Type, Name, Default) addField(#Name, FieldProperty(&TIOParams::Name));
  OV_IO_ALL_FORMAT_FIELDS(OV_IO_ADD_FIELD_PROPERTY)
#undef OV_IO_ADD_FIELD_PROPERTY
  return table;
}

const PropertyAccess* FindProperty(const std::string& prop) {
  // Names compare without regard to case, as callers write them either way.
  static const PropertyTable table = BuildProperties();
  const auto it = table.find(Upper(prop));
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> TIOParams::GetProperty(const std::string& prop) const {
  // nullopt only for an unknown name; read-only names still return their text.
  const PropertyAccess* access = FindProperty(prop);
  if (access == nullptr) return std::nullopt;
  return access->get(*this);
}

bool TIOParams::SetProperty(const std::string& prop, const std::string& value) {
  const PropertyAccess* access = FindProperty(prop);
  // False for an unknown name, a read-only name, or text the setter refuses (unparsable or out of
  // range).
  return access != nullptr && access->set(*this, value);
}

void OVInstallImageParamsFactory() {
  OVSetImageParamsFactory([] {
    auto params = std::make_unique<TIOParams>();
    // A container's own set keeps its resolution across SetDefaultParams.
    params->fAttachedToBitmap = true;
    return params;
  });
}
