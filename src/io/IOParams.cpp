#include "io/IOParams.h"

#include "bitmap/Bitmap.h"
#include "io/OlvarnIO.h"
#include "settings/GlobalSettings.h"

#include <charconv>
#include <cmath>
#include <functional>

TIOParams::TIOParams() { SetDefaultParams(); }

TIOParams::TIOParams(TOlvarnIO* owner) {
  Attach(owner, nullptr);
  SetDefaultParams();
}

TIOParams::TIOParams(TOVBitmap* owner) {
  Attach(nullptr, owner);
  SetDefaultParams();
}

TIOParams::~TIOParams() = default;

void TIOParams::Attach(TOlvarnIO* io, TOVBitmap* bitmap) {
  fOwnerIO = io;
  fOwnerBitmap = bitmap;
  fAttachedToBitmap = bitmap != nullptr;
}

void TIOParams::SetDpiX(int value) {
  fDpiX = value;
  EXIF_XResolution = value;
}

void TIOParams::SetDpiY(int value) {
  fDpiY = value;
  EXIF_YResolution = value;
}

void TIOParams::SetImageIndex(int value) {
  fImageIndex = value;
  TIFF_ImageIndex = value;
  DCX_ImageIndex = value;
  GIF_ImageIndex = value;
  ICO_ImageIndex = value;
  CUR_ImageIndex = value;
}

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

int TIOParams::ImageDelayTime() const {
  switch (FileType) {
    case 2: return GIF_DelayTime * 10;
    case 15: return AVI_FrameDelayTime;
    case 22:
    case 23: return static_cast<int>(std::lround(MEDIAFILE_FrameDelayTime));
    case 28: return DICOM_FrameRate > 0 ? static_cast<int>(std::lround(1000.0 / DICOM_FrameRate)) : 0;
    default: return 0;
  }
}

void TIOParams::FreeColorMap() { fColorMap.clear(); fColorMap.shrink_to_fit(); }

void TIOParams::SetDefaultParams() {
  const TOVOlvarnGlobalSettings& settings = OVGlobalSettings();
  Dict.clear();
  FreeColorMap();
  FileName.clear();
  FileType = 0;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  NativePixelFormat = false;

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
  if (!fAttachedToBitmap) {
    SetDpiX(settings.DefaultDPIX());
    SetDpiY(settings.DefaultDPIY());
  }
  SetImageIndex(0);
  SetImageCount(0);
  SetGetThumbnail(false);
  GetMetaData = true;
  IsResource = false;
  EnableAdjustOrientation = OVGlobalSettings().IOParamDefaults().EnableAdjustOrientation;

  PNG_Interlaced = false;
  PNG_Background = TRGB{};
  PNG_Filter = ioPNG_FILTER_NONE;
  PNG_Compression = 5;
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  BMP_Version = ioBMP_BM3;
  BMP_Compression = ioBMP_UNCOMPRESSED;
  BMP_HandleTransparency = false;

  const TOVIOParamDefaults defaults = OVGlobalSettings().IOParamDefaults();
  JPEG_Quality = defaults.JPEG_Quality;
  JPEG_ColorSpace = ioJPEG_YCbCr;
  JPEG_DCTMethod = defaults.JPEG_DCTMethod;
  JPEG_OptimalHuffman = false;
  JPEG_Smooth = 0;
  JPEG_Progressive = false;
  JPEG_Scale = defaults.JPEG_Scale;
  JPEG_EnableAdjustOrientation = false;
  JPEG_MarkerList.clear();
  TIFF_Compression = ioTIFF_UNCOMPRESSED;
  TIFF_PhotometInterpret = ioTIFF_RGB;
  TIFF_PlanarConf = 1;
  TIFF_XPos = TIFF_YPos = 0;
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TIFF_PageNumber = -1;
  TIFF_PageCount = -1;
  TIFF_Orientation = 1;
  TIFF_JPEGQuality = 80;
  TIFF_FillOrder = 1;
  GIF_Version = "GIF89a";
  GIF_XPos = GIF_YPos = 0;
  GIF_DelayTime = 0;
  GIF_FlagTranspColor = false;
  GIF_TranspColor = TRGB{};
  GIF_Interlaced = false;
  GIF_Background = TRGB{};
  GIF_Comments.clear();
  J2000_ColorSpace = 0;
  J2000_Rate = 1.0;
  PCX_Version = 5;
  PCX_Compression = true;
  ICO_Background = TRGB{};
  CUR_XHotSpot = CUR_YHotSpot = 0;
  CUR_Background = TRGB{};
  DICOM_Tags.clear();
  DICOM_RescaleSlope = 1.0;
  DICOM_RescaleIntercept = 0.0;
  DICOM_WindowCenter = DICOM_WindowWidth = 0.0;
  DICOM_FrameRate = 0.0;
  TGA_Descriptor.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  TGA_Compressed = true;
  ResetEXIF();
  AVI_FrameDelayTime = 0;
  MEDIAFILE_FrameDelayTime = 0.0;
  PS_PaperWidth = 595;
  PS_PaperHeight = 842;
  PS_Title = "No Title";
  PS_Compression = false;
  PDF_PaperWidth = 595;
  PDF_PaperHeight = 842;
  PDF_Title.clear();
  PDF_Compression = false;
  RAW_HalfSize = defaults.RAW_HalfSize;
  RAW_AutoAdjustColors = defaults.RAW_AutoAdjustColors;
  BMPRAW_RowAlign = 8;
  PSD_LoadLayers = defaults.PSD_LoadLayers;
  XMP_Info.clear();
  IPTC_Info.clear();
  PXM_Comments.clear();
  InputICCProfile.clear();
  OutputICCProfile.clear();
  DefaultICCProfile.clear();
  ImagingAnnot.clear();
  OlvarnAnnot.clear();
}

void TIOParams::ResetEXIF() {
  EXIF_HasEXIFData = false;
  EXIF_Make.clear();
  EXIF_Model.clear();
  EXIF_DateTime.clear();
  EXIF_Orientation = 0;
  // The resolution entries mirror DpiX and DpiY; they are not file metadata of their own.
  EXIF_XResolution = fDpiX;
  EXIF_YResolution = fDpiY;
}

void TIOParams::Assign(const TIOParams& source) {
  if (&source == this) return;
  TOlvarnIO* io = fOwnerIO;
  TOVBitmap* bitmap = fOwnerBitmap;
  const bool attachedToBitmap = fAttachedToBitmap;
  // Every field is a value (strings, vectors, maps): member-wise copy gives private copies
  // of the colour map and the lists. The attachment stays this set's own.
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
  PNG_Interlaced = source.PNG_Interlaced;
  PNG_Background = source.PNG_Background;
  PNG_Filter = source.PNG_Filter;
  PNG_Compression = source.PNG_Compression;
  PNG_TextKeys = source.PNG_TextKeys;
  PNG_TextValues = source.PNG_TextValues;
  BMP_Version = source.BMP_Version;
  BMP_Compression = source.BMP_Compression;
  BMP_HandleTransparency = source.BMP_HandleTransparency;
  JPEG_Quality = source.JPEG_Quality;
  JPEG_ColorSpace = source.JPEG_ColorSpace;
  JPEG_DCTMethod = source.JPEG_DCTMethod;
  JPEG_OptimalHuffman = source.JPEG_OptimalHuffman;
  JPEG_Smooth = source.JPEG_Smooth;
  JPEG_Progressive = source.JPEG_Progressive;
  JPEG_Scale = source.JPEG_Scale;
  JPEG_EnableAdjustOrientation = source.JPEG_EnableAdjustOrientation;
  JPEG_MarkerList = source.JPEG_MarkerList;
  TIFF_Compression = source.TIFF_Compression;
  TIFF_PhotometInterpret = source.TIFF_PhotometInterpret;
  TIFF_PlanarConf = source.TIFF_PlanarConf;
  TIFF_XPos = source.TIFF_XPos;
  TIFF_YPos = source.TIFF_YPos;
  TIFF_DocumentName = source.TIFF_DocumentName;
  TIFF_ImageDescription = source.TIFF_ImageDescription;
  TIFF_PageName = source.TIFF_PageName;
  TIFF_PageNumber = source.TIFF_PageNumber;
  TIFF_PageCount = source.TIFF_PageCount;
  TIFF_Orientation = source.TIFF_Orientation;
  TIFF_JPEGQuality = source.TIFF_JPEGQuality;
  TIFF_FillOrder = source.TIFF_FillOrder;
  GIF_Version = source.GIF_Version;
  GIF_XPos = source.GIF_XPos;
  GIF_YPos = source.GIF_YPos;
  GIF_DelayTime = source.GIF_DelayTime;
  GIF_FlagTranspColor = source.GIF_FlagTranspColor;
  GIF_TranspColor = source.GIF_TranspColor;
  GIF_Interlaced = source.GIF_Interlaced;
  GIF_Background = source.GIF_Background;
  GIF_Comments = source.GIF_Comments;
  J2000_ColorSpace = source.J2000_ColorSpace;
  J2000_Rate = source.J2000_Rate;
  PCX_Version = source.PCX_Version;
  PCX_Compression = source.PCX_Compression;
  ICO_Background = source.ICO_Background;
  CUR_XHotSpot = source.CUR_XHotSpot;
  CUR_YHotSpot = source.CUR_YHotSpot;
  CUR_Background = source.CUR_Background;
  DICOM_Tags = source.DICOM_Tags;
  DICOM_RescaleSlope = source.DICOM_RescaleSlope;
  DICOM_RescaleIntercept = source.DICOM_RescaleIntercept;
  DICOM_WindowCenter = source.DICOM_WindowCenter;
  DICOM_WindowWidth = source.DICOM_WindowWidth;
  DICOM_FrameRate = source.DICOM_FrameRate;
  TGA_Descriptor = source.TGA_Descriptor;
  TGA_Author = source.TGA_Author;
  TGA_ImageName = source.TGA_ImageName;
  TGA_Compressed = source.TGA_Compressed;
  EXIF_HasEXIFData = source.EXIF_HasEXIFData;
  EXIF_Make = source.EXIF_Make;
  EXIF_Model = source.EXIF_Model;
  EXIF_DateTime = source.EXIF_DateTime;
  EXIF_Orientation = source.EXIF_Orientation;
  AVI_FrameDelayTime = source.AVI_FrameDelayTime;
  MEDIAFILE_FrameDelayTime = source.MEDIAFILE_FrameDelayTime;
  PS_PaperWidth = source.PS_PaperWidth;
  PS_PaperHeight = source.PS_PaperHeight;
  PS_Title = source.PS_Title;
  PS_Compression = source.PS_Compression;
  PDF_PaperWidth = source.PDF_PaperWidth;
  PDF_PaperHeight = source.PDF_PaperHeight;
  PDF_Title = source.PDF_Title;
  PDF_Compression = source.PDF_Compression;
  RAW_HalfSize = source.RAW_HalfSize;
  RAW_AutoAdjustColors = source.RAW_AutoAdjustColors;
  BMPRAW_RowAlign = source.BMPRAW_RowAlign;
  PSD_LoadLayers = source.PSD_LoadLayers;
  XMP_Info = source.XMP_Info;
  IPTC_Info = source.IPTC_Info;
  PXM_Comments = source.PXM_Comments;
  InputICCProfile = source.InputICCProfile;
  OutputICCProfile = source.OutputICCProfile;
  DefaultICCProfile = source.DefaultICCProfile;
  ImagingAnnot = source.ImagingAnnot;
  OlvarnAnnot = source.OlvarnAnnot;
  fColorMap = source.fColorMap;
  // Through the setters, so the linked per-format fields follow; then the linked fields
  // take the source's own values (they may have been set on their own).
  SetDpiX(source.fDpiX);
  SetDpiY(source.fDpiY);
  SetImageIndex(source.fImageIndex);
  SetImageCount(source.fImageCount);
  SetGetThumbnail(source.fGetThumbnail);
  EXIF_XResolution = source.EXIF_XResolution;
  EXIF_YResolution = source.EXIF_YResolution;
  TIFF_ImageIndex = source.TIFF_ImageIndex;
  DCX_ImageIndex = source.DCX_ImageIndex;
  GIF_ImageIndex = source.GIF_ImageIndex;
  ICO_ImageIndex = source.ICO_ImageIndex;
  CUR_ImageIndex = source.CUR_ImageIndex;
  TIFF_ImageCount = source.TIFF_ImageCount;
  AVI_FrameCount = source.AVI_FrameCount;
  GIF_ImageCount = source.GIF_ImageCount;
  MEDIAFILE_FrameCount = source.MEDIAFILE_FrameCount;
  JPEG_GetExifThumbnail = source.JPEG_GetExifThumbnail;
  RAW_GetExifThumbnail = source.RAW_GetExifThumbnail;
  OVN_GetThumbnail = source.OVN_GetThumbnail;
  fOwnerIO = io;
  fOwnerBitmap = bitmap;
  fAttachedToBitmap = attachedToBitmap;
}

void TIOParams::Assign(const TOVImageParams& source) {
  if (const auto* full = dynamic_cast<const TIOParams*>(&source)) {
    Assign(*full);
    return;
  }
  SetDpiX(source.DpiX());
  SetDpiY(source.DpiY());
}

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
bool IsICCMarker(const TIOJPEGMarker& m) {
  return m.Marker == 0xE2 && m.Data.rfind("ICC_PROFILE", 0) == 0;
}
}  // namespace

void TIOParams::ResetInfo(TOVMetaInfoItems items) {
  const bool all = items.Empty();
  auto has = [&](TOVMetaInfoItem item) { return all || items.Contains(item); };
  if (has(ovrAnnotations)) {
    ImagingAnnot.clear();
    OlvarnAnnot.clear();
  }
  if (has(ovrDicomTags)) {
    DICOM_Tags.clear();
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
  TOVMetaInfoItems result;
  if (!ImagingAnnot.empty() || !OlvarnAnnot.empty()) result.Include(ovrAnnotations);
  if (!DICOM_Tags.empty()) result.Include(ovrDicomTags);
  if (EXIF_HasEXIFData) result.Include(ovrEXIF);
  if (!InputICCProfile.empty()) result.Include(ovrICC);
  if (!IPTC_Info.empty()) result.Include(ovrIPTC);
  if (!JPEG_MarkerList.empty()) result.Include(ovrJPEGMarkers);
  if (!XMP_Info.empty()) result.Include(ovrXMP);
  if (!GIF_Comments.empty() || !PNG_TextKeys.empty() || !TIFF_DocumentName.empty() ||
      !TIFF_ImageDescription.empty() || !TIFF_PageName.empty() || !TGA_Descriptor.empty() ||
      !TGA_Author.empty() || !TGA_ImageName.empty() || !PXM_Comments.empty())
    result.Include(ovrOtherTextMeta);
  return result;
}

void TIOParams::UpdateBPSAndSPP(TOVPixelFormat pixelFormat) {
  switch (pixelFormat) {
    case ov1g: BitsPerSample = 1; SamplesPerPixel = 1; break;
    case ov8p: BitsPerSample = 8; SamplesPerPixel = 1; break;
    case ov8g:
      BitsPerSample = 8;
      SamplesPerPixel = 1;
      JPEG_ColorSpace = ioJPEG_GRAYLEV;
      break;
    case ov16g: BitsPerSample = 16; SamplesPerPixel = 1; break;
    default: BitsPerSample = 8; SamplesPerPixel = 3; break;
  }
}

// ---- properties by name ----------------------------------------------------------------

namespace {

struct PropertyAccess {
  std::function<std::string(const TIOParams&)> get;
  std::function<bool(TIOParams&, const std::string&)> set;
};

std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<bool> ParseBool(const std::string& text) {
  std::string t;
  for (char c : text) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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

#define OV_INT_FIELD(Name, ...) \
  {#Name, IntProperty([](const TIOParams& p) { return static_cast<int>(p.Name); }, \
                      [](TIOParams& p, int v) { p.Name = static_cast<decltype(p.Name)>(v); }, ##__VA_ARGS__)}
#define OV_BOOL_FIELD(Name) \
  {#Name, BoolProperty([](const TIOParams& p) { return p.Name; }, [](TIOParams& p, bool v) { p.Name = v; })}
#define OV_STRING_FIELD(Name) \
  {#Name, PropertyAccess{[](const TIOParams& p) { return p.Name; }, \
                         [](TIOParams& p, const std::string& v) { p.Name = v; return true; }}}

const std::map<std::string, PropertyAccess>& Properties() {
  static const std::map<std::string, PropertyAccess> table = {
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
      {"ImageDelayTime", PropertyAccess{[](const TIOParams& p) { return std::to_string(p.ImageDelayTime()); },
                                        [](TIOParams&, const std::string&) { return false; }}},
      {"ColorMapCount", PropertyAccess{[](const TIOParams& p) { return std::to_string(p.ColorMapCount()); },
                                       [](TIOParams&, const std::string&) { return false; }}},
      OV_BOOL_FIELD(NativePixelFormat),
      {"GetThumbnail", BoolProperty([](const TIOParams& p) { return p.GetThumbnail(); },
                                    [](TIOParams& p, bool v) { p.SetGetThumbnail(v); })},
      OV_BOOL_FIELD(GetMetaData),
      OV_BOOL_FIELD(IsResource),
      OV_BOOL_FIELD(EnableAdjustOrientation),
      OV_BOOL_FIELD(PNG_Interlaced),
      OV_INT_FIELD(PNG_Filter, 0, ioPNG_FILTER_ALL),
      OV_INT_FIELD(PNG_Compression, 0, 9),
      {"PNG_Background", IntProperty([](const TIOParams& p) { return static_cast<int>(RGBToColor(p.PNG_Background)); },
                                     [](TIOParams& p, int v) { p.PNG_Background = ColorToRGB(static_cast<TColor>(v)); },
                                     0, 0xFFFFFF)},
      OV_INT_FIELD(BMP_Version, 0, ioBMP_V5),
      OV_INT_FIELD(BMP_Compression, 0, ioBMP_RLE),
      OV_BOOL_FIELD(BMP_HandleTransparency),
      OV_INT_FIELD(JPEG_Quality, 1, 100),
      OV_INT_FIELD(JPEG_ColorSpace, 0, ioJPEG_YCbCrK),
      OV_INT_FIELD(JPEG_Scale, 0),
      OV_BOOL_FIELD(JPEG_Progressive),
      OV_INT_FIELD(TIFF_Compression, 0, ioTIFF_DEFLATE),
      OV_INT_FIELD(TIFF_PageNumber),
      OV_INT_FIELD(TIFF_PageCount),
      OV_STRING_FIELD(TIFF_DocumentName),
      OV_STRING_FIELD(TIFF_ImageDescription),
      OV_STRING_FIELD(TIFF_PageName),
      OV_STRING_FIELD(GIF_Version),
      OV_INT_FIELD(GIF_DelayTime, 0),
      OV_INT_FIELD(PS_PaperWidth, 0),
      OV_INT_FIELD(PS_PaperHeight, 0),
      OV_STRING_FIELD(PS_Title),
      OV_INT_FIELD(PDF_PaperWidth, 0),
      OV_INT_FIELD(PDF_PaperHeight, 0),
      OV_INT_FIELD(BMPRAW_RowAlign, 1),
  };
  return table;
}

std::string Upper(const std::string& s) {
  std::string u;
  for (char c : s) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

const PropertyAccess* FindProperty(const std::string& prop) {
  // The table is small; names compare without regard to case, as callers write them either way.
  const std::string wanted = Upper(prop);
  for (const auto& [name, access] : Properties())
    if (Upper(name) == wanted) return &access;
  return nullptr;
}

}  // namespace

std::optional<std::string> TIOParams::GetProperty(const std::string& prop) const {
  const PropertyAccess* access = FindProperty(prop);
  if (access == nullptr) return std::nullopt;
  return access->get(*this);
}

bool TIOParams::SetProperty(const std::string& prop, const std::string& value) {
  const PropertyAccess* access = FindProperty(prop);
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
