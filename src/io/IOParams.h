// TIOParams: the parameters of one image -- size, resolution, sample layout, file type and
// name, colour map, per-format options and metadata. Properties with side effects (DpiX sets
// EXIF_XResolution, ImageIndex sets every per-format index, ...) are getter/setter pairs;
// plain options are public fields named as the properties.
#pragma once

#include "bitmap/ImageParams.h"
#include "bitmap/PixelFormat.h"
#include "bitmap/Pixels.h"
#include "io/IOParamsEnums.h"
#include "io/IOParamsFormatGroups.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TOlvarnIO;
class TOVBitmap;

class TIOParams : public TOVImageParams, public TIOFormatGroups {
 public:
  TIOParams();  // attached to nothing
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
  // (Booleans "True"/"False", colours as 0xBBGGRR integers, string lists one item per line).
  // Unknown names read as nullopt and refuse to be written; so do the colour map, the JPEG
  // markers and Dict, which have no text form.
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
  void SetDpi(int value) {
    SetDpiX(value);
    SetDpiY(value);
  }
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

  // Read-only descriptions for display: the format's name, and size, depth and resolution.
  std::string FileTypeStr() const;
  std::string ImageInfoStr() const;

  // The per-format groups (IOParamsFormatGroups.h) are inherited, under their own names.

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
