// The per-format option and metadata groups of TIOParams. Each group is one list of
// (type, name, default); the list declares the fields here and gives IOParams.cpp the names
// GetProperty and SetProperty know, so a field added to a list is reachable by name at once.
// TIOParams derives from TIOFormatGroups: the fields keep their plain names
// (Params.PNG_Compression), and Assign and SetDefaultParams copy or reset whole groups.
// Defaults are those of a set nothing has been read into; SetDefaultParams then applies the
// library-wide defaults of the settings on top.
#pragma once

#include "bitmap/Pixels.h"
#include "io/FileFormatIds.h"
#include "io/IOParamsEnums.h"

#include <cstdint>
#include <string>
#include <vector>

// A JPEG marker segment, kept as its marker byte and its data as a byte string. TIOJPEGMarkerList
// holds these in order, and the defaulted equality below lets two lists be compared with the
// std::vector == operator.
struct TIOJPEGMarker {
  // In the JPEG standard, 0xE0..0xEF are the APP0..APP15 markers and 0xFE is COM. The default 0 is
  // none of these, so a marker built without setting this field is not one of the listed kinds.
  std::uint8_t Marker = 0;  // 0xE0..0xEF, 0xFE
  // Held in a std::string, which keeps its own length, so data with zero bytes in it is copied
  // whole and not cut at the first zero.
  std::string Data;
  // The defaulted C++20 equality compares Marker, then Data, member by member. Two markers with
  // the same byte but different data are unequal.
  friend bool operator==(const TIOJPEGMarker&, const TIOJPEGMarker&) = default;
};

using TIOStringList = std::vector<std::string>;
using TIOJPEGMarkerList = std::vector<TIOJPEGMarker>;

// Comments inside the lists are /* */: a // comment would swallow the line continuation.

#define OV_IO_PNG_FIELDS(F)                       \
  F(bool, PNG_Interlaced, false)                  \
  F(TRGB, PNG_Background, {})                     \
  F(TIOPNGFilter, PNG_Filter, ioPNG_FILTER_NONE)  \
  F(int, PNG_Compression, 5) /* zlib level 0-9 */ \
  F(TIOStringList, PNG_TextKeys, {})              \
  F(TIOStringList, PNG_TextValues, {})

// BMP_Version defaults to ioBMP_BM3, which is ordinal 1 of TIOBMPVersion, not its first value
// ioBMP_BM. The RLE choice is the second value of TIOBMPCompression, so the default writes
// uncompressed.
#define OV_IO_BMP_FIELDS(F)                                 \
  F(TIOBMPVersion, BMP_Version, ioBMP_BM3)                  \
  F(TIOBMPCompression, BMP_Compression, ioBMP_UNCOMPRESSED) \
  F(bool, BMP_HandleTransparency, false)

// JPEG_Quality is separate from TIFF_JPEGQuality and DICOM_JPEGQuality. Each has its own default
// of 80, so setting one leaves the others untouched. JPEG_OriginalWidth and JPEG_OriginalHeight
// are likewise separate from the OriginalWidth and OriginalHeight fields of TIOParams.
#define OV_IO_JPEG_FIELDS(F)                                      \
  F(int, JPEG_Quality, 80)                                        \
  F(TIOJPEGColorSpace, JPEG_ColorSpace, ioJPEG_YCbCr)             \
  F(int, JPEG_DCTMethod, 0)                                       \
  F(bool, JPEG_OptimalHuffman, false)                             \
  F(int, JPEG_Smooth, 0)                                          \
  F(bool, JPEG_Progressive, false)                                \
  F(int, JPEG_Scale, 0) /* full size */                           \
  F(bool, JPEG_GetExifThumbnail, false)                           \
  F(bool, JPEG_EnableAdjustOrientation, false)                    \
  F(TIOJPEGMarkerList, JPEG_MarkerList, {})                       \
  F(TIOJPEGChromaSubsampling, JPEG_ChromaSubsampling, ioJPEG_420) \
  F(int, JPEG_OriginalWidth, 0) /* before JPEG_Scale */           \
  F(int, JPEG_OriginalHeight, 0)                                  \
  F(int, JPEG_RestartInterval, 0) /* MCU rows; 0 writes none */   \
  F(int, JPEG_WarningTot, 0)      /* warnings of the last read */ \
  F(int, JPEG_WarningCode, 0)

// TIFF_PageNumber, TIFF_PageCount and TIFF_GetTile start at -1, while the TIFF image index and
// count start at 0. The value 1 of the TIFF PlanarConfiguration, Orientation and FillOrder tags
// means, in turn: samples stored contiguously per pixel, row 0 at the top with column 0 at the
// left, and earlier pixels in the higher bits of a byte. The TIFF_Orientation default of 1 differs
// from EXIF_Orientation, where 0 marks an absent tag.
#define OV_IO_TIFF_FIELDS(F)                                                   \
  F(TIOTIFFCompression, TIFF_Compression, ioTIFF_UNCOMPRESSED)                 \
  F(int, TIFF_ImageIndex, 0)                                                   \
  F(int, TIFF_ImageCount, 0)                                                   \
  F(TIOTIFFPhotometInterpret, TIFF_PhotometInterpret, ioTIFF_RGB)              \
  F(int, TIFF_PlanarConf, 1)                                                   \
  F(int, TIFF_XPos, 0)                                                         \
  F(int, TIFF_YPos, 0)                                                         \
  F(std::string, TIFF_DocumentName, {})                                        \
  F(std::string, TIFF_ImageDescription, {})                                    \
  F(std::string, TIFF_PageName, {})                                            \
  F(int, TIFF_PageNumber, -1)                                                  \
  F(int, TIFF_PageCount, -1)                                                   \
  F(int, TIFF_Orientation, 1)                                                  \
  F(int, TIFF_JPEGQuality, 80)                                                 \
  F(int, TIFF_FillOrder, 1)                                                    \
  F(TIOByteOrder, TIFF_ByteOrder, ioLittleEndian)                              \
  F(bool, TIFF_BigTIFF, false)                                                 \
  F(TIOJPEGColorSpace, TIFF_JPEGColorSpace, ioJPEG_YCbCr)                      \
  F(int, TIFF_ZIPCompression, 6) /* zlib level of ZIP/Deflate */               \
  F(int, TIFF_StripCount, 0)     /* 0: the writer chooses */                   \
  F(int, TIFF_SubIndex, 0)       /* sub-image of the page */                   \
  F(bool, TIFF_EnableAdjustOrientation, false)                                 \
  F(int, TIFF_GetTile, -1) /* -1: the whole image */                           \
  F(int, TIFF_NewSubfileType, 0)                                               \
  F(int, TIFF_Predictor, 1)            /* 1 none, 2 horizontal differencing */ \
  F(bool, TIFF_AlphaAssociated, false) /* premultiplied alpha */               \
  F(int, TIFF_TileWidth, 0)            /* 0: strips, not tiles */              \
  F(int, TIFF_TileHeight, 0)

// GIF_DelayTime counts hundredths of a second, unlike the millisecond delays of AVI and MEDIAFILE.
// A value of 10 here is 10 × 10 = 100 ms, and 4 is 40 ms. GIF_Version is the only string field of
// this group with a non-empty default.
#define OV_IO_GIF_FIELDS(F)                                     \
  F(std::string, GIF_Version, "GIF89a")                         \
  F(int, GIF_ImageIndex, 0)                                     \
  F(int, GIF_ImageCount, 0)                                     \
  F(int, GIF_XPos, 0)                                           \
  F(int, GIF_YPos, 0)                                           \
  F(int, GIF_DelayTime, 0) /* hundredths of a second */         \
  F(bool, GIF_FlagTranspColor, false)                           \
  F(TRGB, GIF_TranspColor, {})                                  \
  F(bool, GIF_Interlaced, false)                                \
  F(TRGB, GIF_Background, {})                                   \
  F(TIOStringList, GIF_Comments, {})                            \
  F(int, GIF_WinWidth, 0) /* logical screen */                  \
  F(int, GIF_WinHeight, 0)                                      \
  F(TIOGIFAction, GIF_Action, ioGIF_None)                       \
  F(bool, GIF_RAWLoad, false) /* frame alone, not composed */   \
  F(int, GIF_Ratio, 0)        /* pixel aspect byte; 0 square */ \
  F(bool, GIF_UserInput, false)                                 \
  F(int, GIF_RepeatCount, 0) /* 0: repeat for ever */

// J2000_Rate is a double defaulting to 1.0. It is separate from DICOM_J2000Rate, which has the
// same default. J2000_ColorSpace is a plain int, not the TIOJPEGColorSpace enumeration that
// JPEG_ColorSpace and TIFF_JPEGColorSpace use.
#define OV_IO_J2000_FIELDS(F)                                     \
  F(int, J2000_ColorSpace, 0)                                     \
  F(double, J2000_Rate, 1.0)                                      \
  F(int, J2000_Layers, 1) /* quality layers */                    \
  F(int, J2000_Levels, 5) /* wavelet decomposition levels */      \
  F(int, J2000_Reduce, 0) /* resolution levels dropped on read */ \
  F(bool, J2000_Lossless, false)                                  \
  F(int, J2000_TileSize, 0) /* 0: one tile */

// PCX_Compression is an on/off switch, unlike the integer levels of PNG_Compression,
// TIFF_ZIPCompression and OVN_CompressionLevel, and it starts on.
#define OV_IO_PCX_FIELDS(F) \
  F(int, PCX_Version, 5)    \
  F(bool, PCX_Compression, true)

// ICO keeps its own image index and background, separate from GIF_ImageIndex, TIFF_ImageIndex and
// the CUR fields.
#define OV_IO_ICO_FIELDS(F) \
  F(int, ICO_ImageIndex, 0) \
  F(TRGB, ICO_Background, {})

// The cursor group repeats the ICO index and background in its own fields and adds a hot spot,
// which starts at 0, 0.
#define OV_IO_CUR_FIELDS(F) \
  F(int, CUR_ImageIndex, 0) \
  F(int, CUR_XHotSpot, 0)   \
  F(int, CUR_YHotSpot, 0)   \
  F(TRGB, CUR_Background, {})

// Under a mapping v × slope + intercept, the defaults 1.0 and 0.0 leave v unchanged, while slope 1
// and intercept -1024 would turn a stored 1000 into -24. The window centre and width both start at
// 0.0. DICOM_JPEGQuality and DICOM_J2000Rate are independent of JPEG_Quality and J2000_Rate.
#define OV_IO_DICOM_FIELDS(F)                                              \
  F(TIOStringList, DICOM_Tags, {})                                         \
  F(double, DICOM_RescaleSlope, 1.0)                                       \
  F(double, DICOM_RescaleIntercept, 0.0)                                   \
  F(double, DICOM_WindowCenter, 0.0)                                       \
  F(double, DICOM_WindowWidth, 0.0)                                        \
  F(double, DICOM_FrameRate, 0.0) /* frames per second; 0 when none */     \
  F(int, DICOM_Range, 0)          /* 0 adjust to the data, 1 the window */ \
  F(TIODICOMCompression, DICOM_Compression, ioDICOM_Uncompressed)          \
  F(int, DICOM_JPEGQuality, 80)                                            \
  F(double, DICOM_J2000Rate, 1.0)

#define OV_IO_TGA_FIELDS(F)          \
  F(std::string, TGA_Descriptor, {}) \
  F(std::string, TGA_Author, {})     \
  F(std::string, TGA_ImageName, {})  \
  F(bool, TGA_Compressed, true)      \
  F(int, TGA_XPos, 0)                \
  F(int, TGA_YPos, 0)                \
  F(double, TGA_AspectRatio, 1.0)    \
  F(double, TGA_Gamma, 2.2)          \
  F(TRGB, TGA_Background, {})        \
  F(bool, TGA_GrayLevel, false)      \
  F(bool, TGA_TopDown, false) /* first row stored is the top */

// Tag values of the camera's Exif block; 0 and empty mean "not in the file". The two
// resolutions mirror DpiX and DpiY.
#define OV_IO_EXIF_FIELDS(F)                       \
  F(bool, EXIF_HasEXIFData, false)                 \
  F(double, EXIF_XResolution, 0.0)                 \
  F(double, EXIF_YResolution, 0.0)                 \
  F(std::string, EXIF_Make, {})                    \
  F(std::string, EXIF_Model, {})                   \
  F(std::string, EXIF_DateTime, {})                \
  F(int, EXIF_Orientation, 0)                      \
  F(std::string, EXIF_ImageDescription, {})        \
  F(std::string, EXIF_Software, {})                \
  F(std::string, EXIF_Artist, {})                  \
  F(std::string, EXIF_Copyright, {})               \
  F(int, EXIF_ResolutionUnit, 0)                   \
  F(int, EXIF_YCbCrPositioning, 0)                 \
  F(double, EXIF_WhitePoint1, 0.0)                 \
  F(double, EXIF_WhitePoint2, 0.0)                 \
  F(double, EXIF_ReferenceBlack, 0.0)              \
  F(double, EXIF_ReferenceWhite, 0.0)              \
  F(double, EXIF_ExposureTime, 0.0)                \
  F(double, EXIF_FNumber, 0.0)                     \
  F(int, EXIF_ExposureProgram, 0)                  \
  F(int, EXIF_ISOSpeedRatings, 0)                  \
  F(std::string, EXIF_ExifVersion, {})             \
  F(std::string, EXIF_DateTimeOriginal, {})        \
  F(std::string, EXIF_DateTimeDigitized, {})       \
  F(std::string, EXIF_ComponentsConfiguration, {}) \
  F(double, EXIF_CompressedBitsPerPixel, 0.0)      \
  F(double, EXIF_ShutterSpeedValue, 0.0)           \
  F(double, EXIF_ApertureValue, 0.0)               \
  F(double, EXIF_BrightnessValue, 0.0)             \
  F(double, EXIF_ExposureBiasValue, 0.0)           \
  F(double, EXIF_MaxApertureValue, 0.0)            \
  F(double, EXIF_SubjectDistance, 0.0)             \
  F(int, EXIF_MeteringMode, 0)                     \
  F(int, EXIF_LightSource, 0)                      \
  F(int, EXIF_Flash, 0)                            \
  F(double, EXIF_FocalLength, 0.0)                 \
  F(std::string, EXIF_MakerNote, {})               \
  F(std::string, EXIF_UserComment, {})             \
  F(std::string, EXIF_SubsecTime, {})              \
  F(std::string, EXIF_SubsecTimeOriginal, {})      \
  F(std::string, EXIF_SubsecTimeDigitized, {})     \
  F(std::string, EXIF_OffsetTime, {})              \
  F(std::string, EXIF_OffsetTimeOriginal, {})      \
  F(std::string, EXIF_OffsetTimeDigitized, {})     \
  F(std::string, EXIF_FlashPixVersion, {})         \
  F(int, EXIF_ColorSpace, 0)                       \
  F(int, EXIF_ExifImageWidth, 0)                   \
  F(int, EXIF_ExifImageHeight, 0)                  \
  F(std::string, EXIF_RelatedSoundFile, {})        \
  F(double, EXIF_FlashEnergy, 0.0)                 \
  F(double, EXIF_FocalPlaneXResolution, 0.0)       \
  F(double, EXIF_FocalPlaneYResolution, 0.0)       \
  F(int, EXIF_FocalPlaneResolutionUnit, 0)         \
  F(int, EXIF_SubjectLocationX, 0)                 \
  F(int, EXIF_SubjectLocationY, 0)                 \
  F(double, EXIF_ExposureIndex, 0.0)               \
  F(int, EXIF_SensingMethod, 0)                    \
  F(int, EXIF_FileSource, 0)                       \
  F(int, EXIF_SceneType, 0)                        \
  F(int, EXIF_CustomRendered, 0)                   \
  F(int, EXIF_ExposureMode, 0)                     \
  F(int, EXIF_WhiteBalance, 0)                     \
  F(double, EXIF_DigitalZoomRatio, 0.0)            \
  F(int, EXIF_FocalLengthIn35mmFilm, 0)            \
  F(int, EXIF_SceneCaptureType, 0)                 \
  F(int, EXIF_GainControl, 0)                      \
  F(int, EXIF_Contrast, 0)                         \
  F(int, EXIF_Saturation, 0)                       \
  F(int, EXIF_Sharpness, 0)                        \
  F(int, EXIF_SubjectDistanceRange, 0)             \
  F(std::string, EXIF_ImageUniqueID, {})           \
  F(std::string, EXIF_CameraOwnerName, {})         \
  F(std::string, EXIF_BodySerialNumber, {})        \
  F(std::string, EXIF_LensMake, {})                \
  F(std::string, EXIF_LensModel, {})               \
  F(std::string, EXIF_LensSerialNumber, {})        \
  F(double, EXIF_Gamma, 0.0)                       \
  F(std::string, EXIF_InteropIndex, {})            \
  F(std::string, EXIF_InteropVersion, {})          \
  F(std::string, EXIF_GPSVersionID, {})            \
  F(std::string, EXIF_GPSLatitudeRef, {})          \
  F(double, EXIF_GPSLatitudeDegrees, 0.0)          \
  F(double, EXIF_GPSLatitudeMinutes, 0.0)          \
  F(double, EXIF_GPSLatitudeSeconds, 0.0)          \
  F(std::string, EXIF_GPSLongitudeRef, {})         \
  F(double, EXIF_GPSLongitudeDegrees, 0.0)         \
  F(double, EXIF_GPSLongitudeMinutes, 0.0)         \
  F(double, EXIF_GPSLongitudeSeconds, 0.0)         \
  F(int, EXIF_GPSAltitudeRef, 0)                   \
  F(double, EXIF_GPSAltitude, 0.0)                 \
  F(double, EXIF_GPSTimeStampHour, 0.0)            \
  F(double, EXIF_GPSTimeStampMinute, 0.0)          \
  F(double, EXIF_GPSTimeStampSecond, 0.0)          \
  F(std::string, EXIF_GPSSatellites, {})           \
  F(std::string, EXIF_GPSStatus, {})               \
  F(std::string, EXIF_GPSMeasureMode, {})          \
  F(double, EXIF_GPSDOP, 0.0)                      \
  F(std::string, EXIF_GPSSpeedRef, {})             \
  F(double, EXIF_GPSSpeed, 0.0)                    \
  F(std::string, EXIF_GPSTrackRef, {})             \
  F(double, EXIF_GPSTrack, 0.0)                    \
  F(std::string, EXIF_GPSImgDirectionRef, {})      \
  F(double, EXIF_GPSImgDirection, 0.0)             \
  F(std::string, EXIF_GPSMapDatum, {})             \
  F(std::string, EXIF_GPSDestLatitudeRef, {})      \
  F(double, EXIF_GPSDestLatitudeDegrees, 0.0)      \
  F(double, EXIF_GPSDestLatitudeMinutes, 0.0)      \
  F(double, EXIF_GPSDestLatitudeSeconds, 0.0)      \
  F(std::string, EXIF_GPSDestLongitudeRef, {})     \
  F(double, EXIF_GPSDestLongitudeDegrees, 0.0)     \
  F(double, EXIF_GPSDestLongitudeMinutes, 0.0)     \
  F(double, EXIF_GPSDestLongitudeSeconds, 0.0)     \
  F(std::string, EXIF_GPSDestBearingRef, {})       \
  F(double, EXIF_GPSDestBearing, 0.0)              \
  F(std::string, EXIF_GPSDestDistanceRef, {})      \
  F(double, EXIF_GPSDestDistance, 0.0)             \
  F(std::string, EXIF_GPSDateStamp, {})            \
  F(int, EXIF_GPSDifferential, 0)                  \
  F(std::string, EXIF_GPSProcessingMethod, {})     \
  F(std::string, EXIF_GPSAreaInformation, {})      \
  F(std::string, EXIF_XPTitle, {})                 \
  F(std::string, EXIF_XPComment, {})               \
  F(std::string, EXIF_XPAuthor, {})                \
  F(std::string, EXIF_XPKeywords, {})              \
  F(std::string, EXIF_XPSubject, {})               \
  F(int, EXIF_XPRating, 0)                         \
  F(bool, EXIF_HasThumbnail, false)                \
  F(int, EXIF_ThumbnailWidth, 0)                   \
  F(int, EXIF_ThumbnailHeight, 0)

// Both AVI values start at 0. AVI_FrameDelayTime is an int, so it holds whole milliseconds only.
#define OV_IO_AVI_FIELDS(F) \
  F(int, AVI_FrameCount, 0) \
  F(int, AVI_FrameDelayTime, 0) /* milliseconds */

// MEDIAFILE_FrameDelayTime is a double where AVI_FrameDelayTime is an int. Thirty frames per
// second fits here as 1000 / 30 ≈ 33.33 ms, while the int field could hold only 33.
#define OV_IO_MEDIAFILE_FIELDS(F) \
  F(int, MEDIAFILE_FrameCount, 0) \
  F(double, MEDIAFILE_FrameDelayTime, 0.0) /* milliseconds */

#define OV_IO_PS_FIELDS(F)                \
  F(int, PS_PaperWidth, 595) /* points */ \
  F(int, PS_PaperHeight, 842)             \
  F(std::string, PS_Title, "No Title")    \
  F(bool, PS_Compression, false)          \
  F(std::string, PS_Creator, {})

// PDF repeats the PS paper defaults but keeps them in its own fields, so changing PS_PaperWidth
// leaves PDF_PaperWidth alone. PDF_TextLanguages is the last entry, so it has no line continuation
// and its comment may sit at the end of the line.
#define OV_IO_PDF_FIELDS(F)                \
  F(int, PDF_PaperWidth, 595) /* points */ \
  F(int, PDF_PaperHeight, 842)             \
  F(std::string, PDF_Title, {})            \
  F(bool, PDF_Compression, false)          \
  F(std::string, PDF_Author, {})           \
  F(std::string, PDF_Subject, {})          \
  F(std::string, PDF_Keywords, {})         \
  F(std::string, PDF_Creator, {})          \
  F(std::string, PDF_Producer, {})         \
  F(int, PDF_PageMargin, 0) /* points */   \
  F(bool, PDF_Landscape, false)           \
  F(std::string, PDF_TextLanguages, {}) /* recognised text laid over the page ("eng"); empty: none */

// RAW_BlackLevel uses -1 for the camera's level, so 0 there is an explicit level, not "unset".
// RAW_WhiteLevel also starts at -1. RAW_QuickInterpolate and RAW_AutoRotate start true, and
// RAW_Gamma starts at 0.6.
#define OV_IO_RAW_FIELDS(F)                                        \
  F(bool, RAW_GetExifThumbnail, false)                             \
  F(bool, RAW_HalfSize, false)                                     \
  F(bool, RAW_AutoAdjustColors, false)                             \
  F(bool, RAW_QuickInterpolate, true)                              \
  F(bool, RAW_UseAutoWB, false)                                    \
  F(bool, RAW_UseCameraWB, false)                                  \
  F(bool, RAW_GetEmbeddedJpeg, false)                              \
  F(int, RAW_Interpolation, 0)                                     \
  F(double, RAW_Gamma, 0.6)                                        \
  F(double, RAW_Bright, 1.0)                                       \
  F(double, RAW_RedScale, 1.0)                                     \
  F(double, RAW_BlueScale, 1.0)                                    \
  F(bool, RAW_FourColorRGB, false)                                 \
  F(std::string, RAW_Camera, {}) /* maker and model of the file */ \
  F(std::string, RAW_ExtraParams, {})                              \
  F(int, RAW_HighlightMode, 0) /* 0 clip */                        \
  F(bool, RAW_AutoRotate, true)                                    \
  F(int, RAW_BlackLevel, -1) /* -1: the camera's */                \
  F(int, RAW_WhiteLevel, -1)

// BMPRAW_RowAlign is counted in bits, so the default 8 is one byte. BMPRAW_HeaderSize 0 skips
// nothing. The channel order defaults to ioBMPRAW_RGB, ordinal 0.
#define OV_IO_BMPRAW_FIELDS(F)                                \
  F(int, BMPRAW_RowAlign, 8) /* bits */                       \
  F(TIOBMPRAWChannelOrder, BMPRAW_ChannelOrder, ioBMPRAW_RGB) \
  F(bool, BMPRAW_Planar, false)                               \
  F(bool, BMPRAW_BigEndian, false)                            \
  F(int, BMPRAW_HeaderSize, 0) /* bytes skipped before the pixels */

// PSD_ReplaceLayers starts true and PSD_LoadLayers false. PSD_SelectLayer is a string, so an empty
// value, not a special number, stands for every layer. PSD_LayerCount, like OVN_LayerCount, starts
// at 0.
#define OV_IO_PSD_FIELDS(F)                                    \
  F(bool, PSD_LoadLayers, false)                               \
  F(bool, PSD_LargeDocumentFormat, false)                      \
  F(bool, PSD_ReplaceLayers, true)                             \
  F(bool, PSD_HasPremultipliedAlpha, false)                    \
  F(std::string, PSD_SelectLayer, {}) /* empty: every layer */ \
  F(int, PSD_LayerCount, 0)

// HDP_ImageQuality is a double defaulting to 0.9, as WIC_Quality is, unlike the integer
// JPEG_Quality of 80. Copying JPEG_Quality's 80 into this field gives 80.0, not 0.8.
#define OV_IO_HDP_FIELDS(F)        \
  F(double, HDP_ImageQuality, 0.9) \
  F(bool, HDP_Lossless, false)

// OVN_GetThumbnail is a group field of its own, separate from the fGetThumbnail that TIOParams
// reads through GetThumbnail(). OVN_CompressionLevel starts at 6, like TIFF_ZIPCompression, while
// PNG_Compression starts at 5.
#define OV_IO_OVN_FIELDS(F)                   \
  F(bool, OVN_GetThumbnail, false)            \
  F(int, OVN_CompressionLevel, 6)             \
  F(bool, OVN_SaveThumbnail, true)            \
  F(int, OVN_ThumbnailSize, 160) /* pixels */ \
  F(int, OVN_LayerCount, 0)                   \
  F(bool, OVN_SaveSelection, false)

// ovft::PNG comes from io/FileFormatIds.h, the only use of that header here. The field is a plain
// int, so any identifier from there fits.
#define OV_IO_SVG_FIELDS(F) F(int, SVG_ImageFormat, ovft::PNG) /* embedded images: a format identifier */

// The WIC group holds only WIC_Quality. Its struct, TIOWICGroup, is still a base of
// TIOFormatGroups in its own right.
#define OV_IO_WIC_FIELDS(F) F(double, WIC_Quality, 0.9)

// This group is not a file format. The ICC profiles and XMP are single strings, while IPTC and PXM
// comments are string lists. DCX_ImageIndex sits here too, starting at 0.
#define OV_IO_METADATA_FIELDS(F)        \
  F(int, DCX_ImageIndex, 0)             \
  F(std::string, XMP_Info, {})          \
  F(TIOStringList, IPTC_Info, {})       \
  F(TIOStringList, PXM_Comments, {})    \
  F(std::string, InputICCProfile, {})   \
  F(std::string, OutputICCProfile, {})  \
  F(std::string, DefaultICCProfile, {}) \
  F(std::string, ImagingAnnot, {})      \
  F(std::string, OlvarnAnnot, {})

// Every group, for code that walks all fields.
#define OV_IO_ALL_FORMAT_FIELDS(F)                                                                                   \
  OV_IO_PNG_FIELDS(F)                                                                                                \
  OV_IO_BMP_FIELDS(F) OV_IO_JPEG_FIELDS(F) OV_IO_TIFF_FIELDS(F) OV_IO_GIF_FIELDS(F) OV_IO_J2000_FIELDS(F)            \
      OV_IO_PCX_FIELDS(F) OV_IO_ICO_FIELDS(F) OV_IO_CUR_FIELDS(F) OV_IO_DICOM_FIELDS(F) OV_IO_TGA_FIELDS(F)          \
          OV_IO_EXIF_FIELDS(F) OV_IO_AVI_FIELDS(F) OV_IO_MEDIAFILE_FIELDS(F) OV_IO_PS_FIELDS(F) OV_IO_PDF_FIELDS(F)  \
              OV_IO_RAW_FIELDS(F) OV_IO_BMPRAW_FIELDS(F) OV_IO_PSD_FIELDS(F) OV_IO_HDP_FIELDS(F) OV_IO_OVN_FIELDS(F) \
                  OV_IO_SVG_FIELDS(F) OV_IO_WIC_FIELDS(F) OV_IO_METADATA_FIELDS(F)

// Expands each (type, name, default) entry into a member with a default member initializer. The
// default is one macro argument, so a braced default with a comma, such as {1, 2}, would split
// into extra arguments; {} and single values are fine. A type with a comma, such as std::map<K,
// V>, has to go through an alias, as TIOStringList and TIOJPEGMarkerList do. The = form is
// copy-initialization, so the type must accept Default without an explicit constructor.
#define OV_IO_DECLARE_FIELD(Type, Name, Default) Type Name = Default;

// Each list becomes a separate aggregate and a distinct base of TIOFormatGroups. Assigning through
// a reference to one group, such as static_cast<TIOPNGGroup&>(params) = other, copies just that
// group, and assigning TIOPNGGroup{} restores its listed defaults.
struct TIOPNGGroup {
  OV_IO_PNG_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOBMPGroup {
  OV_IO_BMP_FIELDS(OV_IO_DECLARE_FIELD)
};
// JPEG_MarkerList, JPEG_WarningTot and JPEG_WarningCode belong to this group, so copying or
// resetting the group carries the markers and warning counts with it.
struct TIOJPEGGroup {
  OV_IO_JPEG_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOTIFFGroup {
  // Value-initializing this group puts TIFF_PageNumber, TIFF_PageCount and TIFF_GetTile back to
  // -1, not 0.
  OV_IO_TIFF_FIELDS(OV_IO_DECLARE_FIELD)
};
// Resetting this group puts GIF_Version back to "GIF89a" rather than empty.
struct TIOGIFGroup {
  OV_IO_GIF_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOJ2000Group {
  OV_IO_J2000_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOPCXGroup {
  OV_IO_PCX_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOICOGroup {
  OV_IO_ICO_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOCURGroup {
  OV_IO_CUR_FIELDS(OV_IO_DECLARE_FIELD)
};
// DICOM_Tags is a string list, so copying this group copies every tag line with it.
struct TIODICOMGroup {
  OV_IO_DICOM_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOTGAGroup {
  OV_IO_TGA_FIELDS(OV_IO_DECLARE_FIELD)
};
// Every EXIF default is 0, 0.0, empty or false, the not-in-the-file state. Assigning
// TIOEXIFGroup{} therefore clears all tags, including EXIF_HasEXIFData and EXIF_HasThumbnail, and
// the two resolutions.
struct TIOEXIFGroup {
  OV_IO_EXIF_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOAVIGroup {
  OV_IO_AVI_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOMediaFileGroup {
  OV_IO_MEDIAFILE_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOPSGroup {
  OV_IO_PS_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOPDFGroup {
  OV_IO_PDF_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIORAWGroup {
  // A value-initialized TIORAWGroup brings back the -1 levels and RAW_Gamma 0.6, not zeros.
  OV_IO_RAW_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOBMPRAWGroup {
  OV_IO_BMPRAW_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOPSDGroup {
  OV_IO_PSD_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOHDPGroup {
  OV_IO_HDP_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOOVNGroup {
  OV_IO_OVN_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOSVGGroup {
  OV_IO_SVG_FIELDS(OV_IO_DECLARE_FIELD)
};
struct TIOWICGroup {
  OV_IO_WIC_FIELDS(OV_IO_DECLARE_FIELD)
};
// Profiles, annotations, XMP, IPTC, PXM comments and the DCX index.
struct TIOMetadataGroup {
  // DCX_ImageIndex lives in this group, so copying or resetting the metadata changes that index
  // too.
  OV_IO_METADATA_FIELDS(OV_IO_DECLARE_FIELD)
};

// Names must be unique across all lists: if two groups declared the same name, unqualified access
// such as Params.Name would be ambiguous and fail to compile. A new group needs its list in
// OV_IO_ALL_FORMAT_FIELDS, its struct and an entry here; this base list and that macro name the
// same groups in the same order. Struct bases are public by default, so every field is a public
// member of TIOParams.
struct TIOFormatGroups : TIOPNGGroup,
                         TIOBMPGroup,
                         TIOJPEGGroup,
                         TIOTIFFGroup,
                         TIOGIFGroup,
                         TIOJ2000Group,
                         TIOPCXGroup,
                         TIOICOGroup,
                         TIOCURGroup,
                         TIODICOMGroup,
                         TIOTGAGroup,
                         TIOEXIFGroup,
                         TIOAVIGroup,
                         TIOMediaFileGroup,
                         TIOPSGroup,
                         TIOPDFGroup,
                         TIORAWGroup,
                         TIOBMPRAWGroup,
                         TIOPSDGroup,
                         TIOHDPGroup,
                         TIOOVNGroup,
                         TIOSVGGroup,
                         TIOWICGroup,
                         TIOMetadataGroup {};
