// Format identifiers shared by the registry, detection and the loading dispatch.
#pragma once

namespace ovft {
// 0 means no format: FindById returns nullptr for it, Register refuses it, and
// FileTypeFromExtension and OVFindFileFormat return it when nothing matches.
inline constexpr int None = 0;
inline constexpr int TIFF = 1;
inline constexpr int GIF = 2;
inline constexpr int JPEG = 3;
inline constexpr int PCX = 4;
inline constexpr int BMP = 5;
inline constexpr int ICO = 6;
inline constexpr int CUR = 7;
inline constexpr int PNG = 8;
inline constexpr int WMF = 9;
inline constexpr int EMF = 10;
inline constexpr int TGA = 11;
inline constexpr int PXM = 12;
inline constexpr int JP2 = 13;
inline constexpr int J2K = 14;
inline constexpr int AVI = 15;
inline constexpr int WBMP = 16;
inline constexpr int PS = 17;
inline constexpr int PDF = 18;
inline constexpr int DCX = 19;
inline constexpr int RAW = 20;
inline constexpr int BMPRAW = 21;
inline constexpr int MediaFile = 22;
inline constexpr int MediaFileWmv = 23;
inline constexpr int PSD = 24;
inline constexpr int OVV = 25;
inline constexpr int OVN = 26;
inline constexpr int ALL = 27;
// ImageDelayTime in IOParams switches on the bare numbers 2, 15, 22, 23 and 28 rather than these
// names, so renumbering GIF, AVI, MediaFile, MediaFileWmv or DICOM must change those cases too.
inline constexpr int DICOM = 28;
inline constexpr int HDP = 29;
inline constexpr int SVG = 31;
inline constexpr int DDS = 32;
inline constexpr int HEIF = 33;
inline constexpr int WEBP = 34;
inline constexpr int WIC = 99;
// FileTypeFromExtension gives this id to a PDF name only when no entry with the PDF id is
// registered and one with this id is.
inline constexpr int PDFAlternate = 8222;
inline constexpr int PDFPlugin = 8196;
inline constexpr int SVGPlugin = 8214;
inline constexpr int SVGPluginAlternate = 4118;
}  // namespace ovft
