// Enumerations of the image parameters, in their fixed ordinal order.
#pragma once

#include <cstdint>

#include "framework/Set.h"

enum TIOPNGFilter : std::uint8_t {
  ioPNG_FILTER_NONE,
  ioPNG_FILTER_SUB,
  ioPNG_FILTER_PAETH,  // before UP, as stored values expect
  ioPNG_FILTER_UP,
  ioPNG_FILTER_AVG,
  ioPNG_FILTER_ALL,
};

enum TIOBMPVersion : std::uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2, ioBMP_V4, ioBMP_V5 };
enum TIOBMPCompression : std::uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };

enum TIOJPEGColorSpace : std::uint8_t {
  ioJPEG_RGB,
  ioJPEG_GRAYLEV,
  ioJPEG_YCbCr,
  ioJPEG_CMYK,
  ioJPEG_YCbCrK,
};

enum TIOTIFFCompression : std::uint8_t {
  ioTIFF_UNCOMPRESSED,
  ioTIFF_CCITT1D,
  ioTIFF_G3FAX1D,
  ioTIFF_G3FAX2D,
  ioTIFF_G4FAX,
  ioTIFF_LZW,
  ioTIFF_OLDJPEG,
  ioTIFF_JPEG,
  ioTIFF_PACKBITS,
  ioTIFF_ZIP,
  ioTIFF_DEFLATE,
};

enum TIOTIFFPhotometInterpret : std::uint8_t {
  ioTIFF_WHITEISZERO,
  ioTIFF_BLACKISZERO,
  ioTIFF_RGB,
  ioTIFF_RGBPALETTE,
  ioTIFF_TRANSPMASK,
  ioTIFF_CMYK,
  ioTIFF_YCBCR,
  ioTIFF_CIELAB,
};

enum TIOByteOrder : std::uint8_t { ioLittleEndian, ioBigEndian };

enum TIOJPEGChromaSubsampling : std::uint8_t { ioJPEG_420, ioJPEG_422, ioJPEG_444 };

// What a GIF frame leaves behind before the next one is drawn.
enum TIOGIFAction : std::uint8_t {
  ioGIF_None,
  ioGIF_DontRemove,
  ioGIF_DrawBackground,
  ioGIF_RestorePrev,
};

enum TIODICOMCompression : std::uint8_t {
  ioDICOM_Uncompressed,
  ioDICOM_RLE,
  ioDICOM_JPEG,
  ioDICOM_J2000,
};

enum TIOBMPRAWChannelOrder : std::uint8_t { ioBMPRAW_RGB, ioBMPRAW_BGR };

// Metadata groups of ResetInfo and ContainsInfo.
enum TOVMetaInfoItem : std::uint8_t {
  ovrAnnotations,
  ovrDicomTags,
  ovrEXIF,
  ovrICC,
  ovrIPTC,
  ovrJPEGMarkers,
  ovrXMP,
  ovrOtherTextMeta,
};
using TOVMetaInfoItems = TSet<TOVMetaInfoItem>;
