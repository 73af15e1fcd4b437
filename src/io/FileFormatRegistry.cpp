/*
 * Builds the format registry from a fixed table of built-in formats and answers lookups by id,
 * extension, writer name and file name. Format modules later fill in stream functions and page
 * writers through SetFunctions and SetPageWriter, and may add or replace run-time entries with
 * Register. Entries are held by unique_ptr, so a pointer a lookup returns stays valid while other
 * entries are appended, and Register replaces an entry's contents in place. The free functions
 * reach the registry through the settings and raise when it is absent. FindFileFormatById rewrites
 * the WIC entry's extensions from the settings' pattern list on each call, whereas
 * FileTypeFromExtension tests its own fixed pattern chain rather than the entries' lists.
 */
#include "io/FileFormatRegistry.h"

#include "framework/OVException.h"
#include "io/FileFormatIds.h"
#include "settings/GlobalSettings.h"

#include <algorithm>
#include <cctype>

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127, which a plain char may
// hold as negative values.
std::string ToLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// One row of the built-in table; the constructor copies the literals into the entry's strings.
struct BuiltInFormat {
  int fileType;
  const char* fullName;
  const char* extensions;
  const char* suitableExtension;
};

// Registry order matters: FindByExtension and detection's try-functions walk it front to back.
constexpr BuiltInFormat kBuiltInFormats[] = {
    {ovft::TIFF, "TIFF Image", "TIF;TIFF;FAX;G3N;G3F;XIF", "tiff"},
    {ovft::GIF, "GIF Image", "GIF", "gif"},
    {ovft::JPEG, "JPEG Image", "JPG;JPEG;JPE;JIF", "jpeg"},
    {ovft::PCX, "PaintBrush", "PCX", "pcx"},
    {ovft::BMP, "Windows Bitmap", "BMP;DIB;RLE", "bmp"},
    {ovft::BMPRAW, "Raw Bitmap", "", ""},
    {ovft::ICO, "Windows Icon", "ICO", "ico"},
    {ovft::CUR, "Windows Cursor", "CUR", "cur"},
    {ovft::PNG, "Portable Network Graphics", "PNG", "png"},
    {ovft::DICOM, "DICOM Medical Image", "DCM;DIC;DICOM;V2", "dicom"},
    {ovft::WMF, "Windows Metafile", "WMF", "wmf"},
    {ovft::EMF, "Enhanced Windows Metafile", "EMF", "emf"},
    {ovft::TGA, "Targa Image", "TGA;TARGA;VDA;ICB;VST;PIX", "targa"},
    {ovft::PXM, "Portable Pixmap, Graymap, Bitmap", "PXM;PPM;PGM;PBM;PNM", "pnm"},
    {ovft::WBMP, "Wireless Bitmap", "WBMP", "wbmp"},
    {ovft::JP2, "JPEG2000", "JP2", "jp2"},
    {ovft::J2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", "j2k"},
    {ovft::PS, "PostScript", "PS;EPS", "eps"},
    {ovft::PDF, "Adobe PDF", "PDF", "pdf"},
    {ovft::DCX, "Multipage PCX", "DCX", "dcx"},
    {ovft::RAW, "Camera Raw Image",
     "CRW;CR2;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;CS1;DC2;"
     "DCS;FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW",
     "raw"},
    {ovft::PSD, "Photoshop PSD", "PSD;PSB", "psd"},
    {ovft::OVV, "Vectorial Objects", "OVV", "ovv"},
    {ovft::ALL, "Layers and Objects", "ALL", "all"},
    {ovft::OVN, "Olvarn Layers", "OVN;OLVARN;LYR", "ovn"},
    {ovft::HDP, "Microsoft HD Photo", "WDP;HDP;JXR", "wdp"},
    {ovft::SVG, "Scalable Vector Graphics", "SVG", "svg"},
    {ovft::DDS, "DirectDraw Surface", "DDS", "dds"},
    {ovft::HEIF, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS", "heif"},
    {ovft::WEBP, "WebP", "WEBP", "webp"},
    {ovft::WIC, "Other Windows Images", "", "wic"},
};

// "*.XYZ;*.ABC" -> "XYZ;ABC", the registry's spelling of a pattern list.
std::string PatternsToExtensions(const std::string& patterns) {
  // Trace: "*.JPG;;.png;*" yields "JPG", skips the empty item, strips ".png" to "png" and skips
  // "*", giving "JPG;png"; case is kept as written.
  std::string out;
  std::size_t start = 0;
  // The test uses <= so the item after the last ';' is still read; a trailing ';' makes one more
  // empty item, which is skipped, and an empty input returns "".
  while (start <= patterns.size()) {
    std::size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string item = patterns.substr(start, end - start);
    if (item.rfind("*.", 0) == 0) item.erase(0, 2);
    else if (!item.empty() && item[0] == '.') item.erase(0, 1);
    // A bare "*" is left over from "*.*" once "*." is erased, and is dropped rather than becoming
    // an extension.
    if (!item.empty() && item != "*") {
      if (!out.empty()) out += ';';
      out += item;
    }
    start = end + 1;
  }
  return out;
}

// lowerExt must already be lower-case and without its dot; each list item is lowered for the
// compare, and empty items from ";;" are skipped by the end > start test.
bool ListContainsExtension(const std::string& extensions, const std::string& lowerExt) {
  std::size_t start = 0;
  while (start <= extensions.size()) {
    std::size_t end = extensions.find(';', start);
    if (end == std::string::npos) end = extensions.size();
    if (end > start && ToLower(extensions.substr(start, end - start)) == lowerExt) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Every built-in entry starts with null functions and no page writer; InternalFormat true is what
// makes Register refuse and Unregister ignore these ids later.
TOVFileFormats::TOVFileFormats() {
  for (const BuiltInFormat& f : kBuiltInFormats) {
    auto info = std::make_unique<TOVFileFormatInfo>();
    info->FileType = f.fileType;
    info->FullName = f.fullName;
    info->Extensions = f.extensions;
    info->SuitableExtension = f.suitableExtension;
    info->InternalFormat = true;
    entries_.push_back(std::move(info));
  }
}

TOVFileFormatInfo* TOVFileFormats::FindById(int fileType) {
  // Id 0 is answered at once; otherwise the first entry with the id is returned, and the table
  // plus Register keep ids unique.
  if (fileType == 0) return nullptr;
  for (auto& e : entries_)
    if (e->FileType == fileType) return e.get();
  return nullptr;
}

// "PNG", ".png" and "png" all look up "png"; "" and "." give nullptr. The first entry in registry
// order whose list holds the extension wins, and entries with an empty list (BMPRAW, WIC until
// refreshed) never match.
TOVFileFormatInfo* TOVFileFormats::FindByExtension(const std::string& extension) {
  std::string ext = ToLower(extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext.empty()) return nullptr;
  for (auto& e : entries_)
    if (ListContainsExtension(e->Extensions, ext)) return e.get();
  return nullptr;
}

bool TOVFileFormats::SetFunctions(int fileType, TOVReadImageStream read, TOVWriteImageStream write,
                                  TOVTryImageStream tryFunction) {
  TOVFileFormatInfo* info = FindById(fileType);
  if (info == nullptr) return false;
  // All three pointers are replaced together, so passing nullptr for one clears any function set
  // before.
  info->ReadFunction = read;
  info->WriteFunction = write;
  info->TryFunction = tryFunction;
  return true;
}

// The copy is always marked as a run-time entry. For an existing id: a built-in entry refuses
// without change, and a run-time one is overwritten in place, so pointers already handed out see
// the new contents.
bool TOVFileFormats::Register(TOVFileFormatInfo info) {
  if (info.FileType == 0) return false;
  info.InternalFormat = false;
  for (auto& e : entries_) {
    if (e->FileType != info.FileType) continue;
    if (e->InternalFormat) return false;
    *e = std::move(info);
    return true;
  }
  entries_.push_back(std::make_unique<TOVFileFormatInfo>(std::move(info)));
  return true;
}

bool TOVFileFormats::SetPageWriter(int fileType, const std::string& name, TOVCreatePageWriter create,
                                   bool multiPage, bool streamsRows, bool streamsRowsOfKnownHeight,
                                   bool compressesOnCallersThread) {
  TOVFileFormatInfo* info = FindById(fileType);
  if (info == nullptr) return false;
  // Lower-cased here so that FindWriterByName, which lowers its argument too, matches any
  // spelling.
  info->WriterName = ToLower(name);
  info->CreatePageWriter = create;
  info->MultiPage = multiPage;
  info->StreamsRows = streamsRows;
  // Rows taken before the height is known include rows of a known height, so streamsRows forces
  // this flag on.
  info->StreamsRowsOfKnownHeight = streamsRows || streamsRowsOfKnownHeight;
  info->CompressesOnCallersThread = compressesOnCallersThread;
  return true;
}

// A fresh vector per call; FindWriterByName and FindWriterForFile walk it, so the first writer in
// registry order wins a shared name or extension.
std::vector<const TOVFileFormatInfo*> TOVFileFormats::Writers() const {
  std::vector<const TOVFileFormatInfo*> writers;
  for (const auto& e : entries_)
    if (e->CreatePageWriter != nullptr) writers.push_back(e.get());
  return writers;
}

const TOVFileFormatInfo* TOVFileFormats::FindWriterByName(const std::string& name) const {
  const std::string lower = ToLower(name);
  for (const TOVFileFormatInfo* e : Writers())
    if (e->WriterName == lower) return e;
  return nullptr;
}

const TOVFileFormatInfo* TOVFileFormats::FindWriterForFile(const std::string& fileName) const {
  std::string ext = LowerExtensionWithDot(fileName);
  // "scan.PDF" gives ".pdf" and then "pdf"; "" (no extension) and "." (a name ending in a dot) are
  // refused by the size test.
  if (ext.size() < 2) return nullptr;
  ext.erase(0, 1);
  for (const TOVFileFormatInfo* e : Writers())
    if (ListContainsExtension(e->Extensions, ext)) return e;
  return nullptr;
}

bool TOVFileFormats::Unregister(int fileType) {
  // Only a run-time entry is erased; a built-in id returns false. Erasing invalidates pointers to
  // that entry only.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& e) { return e->FileType == fileType && !e->InternalFormat; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

TOVFileFormats& OVFileFormats() {
  TOVFileFormats* registry = OVGlobalSettings().FileFormats();
  if (registry == nullptr) throw EOVException("No file formats: the library has not been built");
  return *registry;
}

TOVFileFormatInfo* FindFileFormatById(int fileType) {
  TOVFileFormatInfo* info = OVFileFormats().FindById(fileType);
  // This writes the shared entry on each call: settings patterns "*.ABC;*.XYZ" become the
  // extension list "ABC;XYZ".
  if (info != nullptr && info->FileType == ovft::WIC)
    info->Extensions = PatternsToExtensions(OVGlobalSettings().WICFileTypes());
  return info;
}

TOVFileFormatInfo* FindFileFormatByExtension(const std::string& extension) {
  // The returned entry is discarded; only the refresh is wanted.
  FindFileFormatById(ovft::WIC);  // brings the WIC entry's extensions up to date first
  return OVFileFormats().FindByExtension(extension);
}

std::string LowerExtensionWithDot(const std::string& fileName) {
  // Only '/' counts as a separator: "dir.v2/file" has its last dot before the slash and gives "",
  // while "a/b.TAR.GZ" gives ".gz".
  std::size_t slash = fileName.find_last_of('/');
  std::size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return ToLower(fileName.substr(dot));
}

// Whole entries are compared ("*.png" against ".png"). Searching the extension as a substring
// of the list would let ".ng" match "*.png" and ".peg" match "*.jpeg".
bool ExtensionMatchesPatterns(const std::string& lowerExtWithDot, const std::string& patterns) {
  // Checked before the size test, so "*.*" matches even a name with no extension.
  if (patterns == "*.*" || patterns == "*.*;") return true;
  if (lowerExtWithDot.size() < 2) return false;
  const std::string list = ToLower(patterns);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    // "*.png" becomes ".png"; an item without a star is compared as written, and a lone "*"
    // becomes "", which never equals an extension of two or more characters.
    if (!item.empty() && item[0] == '*') item.erase(0, 1);
    if (item == lowerExtWithDot) return true;
    start = end + 1;
  }
  return false;
}

int FileTypeFromExtension(const std::string& fileName, bool includeAVI) {
  const std::string ext = LowerExtensionWithDot(fileName);
  if (ext.empty()) return 0;
  const std::string& wic = OVGlobalSettings().WICFileTypes();
  // The settings' WIC patterns are tested first, so an extension listed there yields WIC even when
  // a built-in format below also claims it.
  if (!wic.empty() && ExtensionMatchesPatterns(ext, wic)) return ovft::WIC;

  auto m = [&](const char* patterns) { return ExtensionMatchesPatterns(ext, patterns); };
  if (m("*.JPG;*.JPEG;*.JPE;*.JIF")) return ovft::JPEG;
  if (m("*.JP2")) return ovft::JP2;
  if (m("*.J2K;*.JPC;*.J2C")) return ovft::J2K;
  if (m("*.PCX")) return ovft::PCX;
  if (m("*.DCX")) return ovft::DCX;
  if (m("*.GIF")) return ovft::GIF;
  if (m("*.TIF;*.TIFF;*.FAX;*.G3F;*.G3N")) return ovft::TIFF;
  if (m("*.PNG")) return ovft::PNG;
  if (m("*.BMP;*.DIB;*.RLE")) return ovft::BMP;
  if (m("*.TGA;*.TARGA;*.VDA;*.ICB;*.VST;*.WIN")) return ovft::TGA;
  if (m("*.PXM;*.PBM;*.PGM;*.PPM")) return ovft::PXM;
  if (m("*.ICO")) return ovft::ICO;
  if (m("*.WBMP")) return ovft::WBMP;
  if (m("*.PS;*.EPS")) return ovft::PS;
  // When neither PDF id is registered the chain falls through; no later pattern holds ".pdf", so
  // such a name ends at 0.
  if (m("*.PDF;*.PDFA;*.EPDF")) {
    if (OVFileFormats().FindById(ovft::PDF) != nullptr) return ovft::PDF;
    if (OVFileFormats().FindById(ovft::PDFAlternate) != nullptr) return ovft::PDFAlternate;
  }
  if (m("*.PSD;*.PSB")) return ovft::PSD;
  if (m("*.WDP;*.JXR;*.HDP")) return ovft::HDP;
  if (m("*.DDS")) return ovft::DDS;
  if (m("*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS")) return ovft::HEIF;
  if (m("*.WEBP")) return ovft::WEBP;
  if (m("*.DCM;*.DIC;*.DICOM;*.V2")) return ovft::DICOM;
  if (m("*.ALL")) return ovft::ALL;
  if (m("*.OVN;*.OLVARN;*.LYR")) return ovft::OVN;
  if (m("*.CUR")) return ovft::CUR;
  if (m("*.EMF")) return ovft::EMF;
  if (m("*.WMF")) return ovft::WMF;
  if (m("*.OVV")) return ovft::OVV;
  if (m("*.SVG")) return ovft::SVG;
  if (m("*.CRW;*.CR2;*.DNG;*.NEF;*.RAW;*.RAF;*.X3F;*.ORF;*.SRF;*.MRW;*.DCR;*.BAY;*.PEF;*.SR2;*.ARW;"
        "*.KDC;*.MEF;*.3FR;*.K25;*.ERF;*.CAM;*.CS1;*.DC2;*.DCS;*.FFF;*.MDC;*.MOS;*.NRW;*.PTX;"
        "*.PXN;*.RDC;*.RW2;*.RWL;*.IIQ;*.SRW"))
    return ovft::RAW;
  // ".avi" yields AVI only when the caller asks; otherwise it returns 0 like any unknown
  // extension.
  if (includeAVI && m("*.AVI")) return ovft::AVI;
  return 0;
}

int OVFindFileFormat(const std::string& FileName, int Mode) {
  // Mode is passed to the installed finder unchanged.
  TOVFindFileFormat finder = OVFileFormats().Finder();
  return finder != nullptr ? finder(FileName, Mode) : 0;
}
