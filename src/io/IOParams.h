// TIOParams: the parameters of one image -- size, resolution, sample layout, file type and
// name, colour map, per-format options and metadata. Properties with side effects (DpiX sets
// EXIF_XResolution, ImageIndex sets every per-format index, ...) are getter/setter pairs;
// plain options are public fields named as the properties.
#pragma once

#include "bitmap/ImageParams.h"
#include "bitmap/PixelFormat.h"
#include "bitmap/Pixels.h"
#include "io/IOParamsEnums.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TOlvarnIO;
class TOVBitmap;

struct TIOJPEGMarker {
  std::uint8_t Marker = 0;  // 0xE0..0xEF, 0xFE
  std::string Data;
};

class TIOParams : public TOVImageParams {
 public:
  TIOParams();                                // attached to nothing
  explicit TIOParams(TOlvarnIO* owner);
  explicit TIOParams(TOVBitmap* owner);
  ~TIOParams() override;
  TIOParams(const TIOParams&) = delete;
  TIOParams& operator=(const TIOParams&) = delete;

  void SetDefaultParams();
  void Assign(const TIOParams& source);
  void Assign(const TOVImageParams& source) override;
  void AssignCompressionInfo(const TIOParams& source);
  void ResetInfo(TOVMetaInfoItems items = {});  // empty: every group
  TOVMetaInfoItems ContainsInfo() const;
  void ResetEXIF();
  void FreeColorMap();
  void UpdateBPSAndSPP(TOVPixelFormat pixelFormat);
  // A parameter by its upper-case name ("BITSPERSAMPLE", "PNG_COMPRESSION"); values as text
  // (Booleans "True"/"False"). Unknown names read as nullopt and refuse to be written.
  std::optional<std::string> GetProperty(const std::string& prop) const;
  bool SetProperty(const std::string& prop, const std::string& value);

  TOlvarnIO* OlvarnIO() const { return fOwnerIO; }

  // --- the parameters acquisition, the view and saving use ---
  std::string FileName;
  int FileType = 0;
  int BitsPerSample = 8;
  int SamplesPerPixel = 3;
  int Width = 0;
  int Height = 0;
  int OriginalWidth = 0;
  int OriginalHeight = 0;
  int DpiX() const override { return fDpiX; }
  int DpiY() const override { return fDpiY; }
  void SetDpiX(int value) override;
  void SetDpiY(int value) override;
  void SetDpi(int value) { SetDpiX(value); SetDpiY(value); }
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int value);
  int ImageCount() const { return fImageCount; }
  void SetImageCount(int value);
  int ImageDelayTime() const;  // milliseconds
  const std::vector<TRGB>& ColorMap() const { return fColorMap; }
  int ColorMapCount() const { return static_cast<int>(fColorMap.size()); }
  void SetColorMap(std::vector<TRGB> colors) { fColorMap = std::move(colors); }
  bool NativePixelFormat = false;
  bool GetThumbnail() const { return fGetThumbnail; }
  void SetGetThumbnail(bool value);
  bool GetMetaData = true;
  bool IsResource = false;
  bool EnableAdjustOrientation = false;
  std::map<std::string, std::string> Dict;

  // --- PNG ---
  bool PNG_Interlaced = false;
  TRGB PNG_Background{};
  TIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
  int PNG_Compression = 5;
  std::vector<std::string> PNG_TextKeys;
  std::vector<std::string> PNG_TextValues;

  // --- BMP ---
  TIOBMPVersion BMP_Version = ioBMP_BM3;
  TIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
  bool BMP_HandleTransparency = false;

  // --- JPEG (options of a writer and reader not built here; named with their defaults) ---
  int JPEG_Quality = 80;
  TIOJPEGColorSpace JPEG_ColorSpace = ioJPEG_YCbCr;
  int JPEG_DCTMethod = 0;
  bool JPEG_OptimalHuffman = false;
  int JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  int JPEG_Scale = 0;  // full size
  bool JPEG_GetExifThumbnail = false;
  bool JPEG_EnableAdjustOrientation = false;
  std::vector<TIOJPEGMarker> JPEG_MarkerList;

  // --- TIFF ---
  TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
  int TIFF_ImageIndex = 0;
  int TIFF_ImageCount = 0;
  TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
  int TIFF_PlanarConf = 1;
  int TIFF_XPos = 0;
  int TIFF_YPos = 0;
  std::string TIFF_DocumentName;
  std::string TIFF_ImageDescription;
  std::string TIFF_PageName;
  int TIFF_PageNumber = -1;
  int TIFF_PageCount = -1;
  int TIFF_Orientation = 1;
  int TIFF_JPEGQuality = 80;
  int TIFF_FillOrder = 1;

  // --- GIF ---
  std::string GIF_Version = "GIF89a";
  int GIF_ImageIndex = 0;
  int GIF_ImageCount = 0;
  int GIF_XPos = 0;
  int GIF_YPos = 0;
  int GIF_DelayTime = 0;  // hundredths of a second
  bool GIF_FlagTranspColor = false;
  TRGB GIF_TranspColor{};
  bool GIF_Interlaced = false;
  TRGB GIF_Background{};
  std::vector<std::string> GIF_Comments;

  // --- other formats ---
  int J2000_ColorSpace = 0;
  double J2000_Rate = 1.0;
  int PCX_Version = 5;
  bool PCX_Compression = true;
  int ICO_ImageIndex = 0;
  TRGB ICO_Background{};
  int CUR_ImageIndex = 0;
  int CUR_XHotSpot = 0;
  int CUR_YHotSpot = 0;
  TRGB CUR_Background{};
  std::vector<std::string> DICOM_Tags;
  double DICOM_RescaleSlope = 1.0;
  double DICOM_RescaleIntercept = 0.0;
  double DICOM_WindowCenter = 0.0;
  double DICOM_WindowWidth = 0.0;
  double DICOM_FrameRate = 0.0;  // frames per second; 0 when the file gives none
  std::string TGA_Descriptor;
  std::string TGA_Author;
  std::string TGA_ImageName;
  bool TGA_Compressed = true;
  bool EXIF_HasEXIFData = false;
  double EXIF_XResolution = 0.0;
  double EXIF_YResolution = 0.0;
  std::string EXIF_Make;
  std::string EXIF_Model;
  std::string EXIF_DateTime;
  int EXIF_Orientation = 0;
  int AVI_FrameCount = 0;
  int AVI_FrameDelayTime = 0;  // milliseconds, may carry a fraction rounded by ImageDelayTime
  int MEDIAFILE_FrameCount = 0;
  double MEDIAFILE_FrameDelayTime = 0.0;
  int PS_PaperWidth = 595;   // points
  int PS_PaperHeight = 842;
  std::string PS_Title = "No Title";
  bool PS_Compression = false;
  int PDF_PaperWidth = 595;
  int PDF_PaperHeight = 842;
  std::string PDF_Title;
  bool PDF_Compression = false;
  bool RAW_GetExifThumbnail = false;
  bool RAW_HalfSize = false;
  bool RAW_AutoAdjustColors = false;
  int BMPRAW_RowAlign = 8;
  bool PSD_LoadLayers = false;
  bool OVN_GetThumbnail = false;
  int DCX_ImageIndex = 0;
  std::string XMP_Info;
  std::vector<std::string> IPTC_Info;
  std::vector<std::string> PXM_Comments;
  std::string InputICCProfile;
  std::string OutputICCProfile;
  std::string DefaultICCProfile;
  std::string ImagingAnnot;
  std::string OlvarnAnnot;

 private:
  void Attach(TOlvarnIO* io, TOVBitmap* bitmap);

  TOlvarnIO* fOwnerIO = nullptr;
  TOVBitmap* fOwnerBitmap = nullptr;
  bool fAttachedToBitmap = false;  // also true for sets the container creates for itself
  int fDpiX = 300;
  int fDpiY = 300;
  int fImageIndex = 0;
  int fImageCount = 0;
  bool fGetThumbnail = false;
  std::vector<TRGB> fColorMap;

  friend void OVInstallImageParamsFactory();
};

// Makes TOVBitmap::SetParamsEnabled(true) give the container a full TIOParams.
void OVInstallImageParamsFactory();
