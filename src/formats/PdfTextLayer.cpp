#include "formats/PdfTextLayer.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace {

constexpr double kPointsPerInch = 72;
constexpr std::size_t kCodesPerFont = 256;
// The glyph's advance in thousandths of an em, and the font's ascent and descent (an em in
// all, so that a word's box height is its font size).
constexpr int kGlyphWidth = 500;
constexpr double kAscent = 0.8;
constexpr double kDescent = 0.2;

std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// Code points of UTF-8 text; a malformed sequence becomes U+FFFD.
std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
    bool valid = length > 0 && i + length <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next >> 6) == 2;
      point = (point << 6) | (next & 0x3f);
    }
    if (valid && (point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))) valid = false;
    points.push_back(valid ? point : 0xfffd);
    i += valid ? length : 1;
  }
  return points;
}

std::string Utf16Hex(char32_t point) {
  char text[16];
  if (point < 0x10000) {
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(point));
  } else {
    const char32_t v = point - 0x10000;
    std::snprintf(text, sizeof text, "%04X%04X", static_cast<unsigned>(0xd800 + (v >> 10)),
                  static_cast<unsigned>(0xdc00 + (v & 0x3ff)));
  }
  return text;
}

std::string ToUnicodeMap(const std::vector<char32_t>& points) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /ScanBench-Text-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  for (std::size_t start = 0; start < points.size(); start += 100) {
    const std::size_t count = std::min<std::size_t>(100, points.size() - start);
    map += std::to_string(count) + " beginbfchar\n";
    for (std::size_t i = start; i < start + count; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", static_cast<unsigned>(i));
      map += std::string(code) + " <" + Utf16Hex(points[i]) + ">\n";
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return map;
}

QPDFObjectHandle InvisibleFont(QPDF& pdf, const QPDFObjectHandle& glyph, const std::vector<char32_t>& points) {
  std::string differences = "[0";
  std::string widths = "[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    differences += " /g";
    widths += " " + std::to_string(kGlyphWidth);
  }
  differences += "]";
  widths += "]";
  QPDFObjectHandle font = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 " + std::to_string(-static_cast<int>(kDescent * 1000)) + " " +
      std::to_string(kGlyphWidth) + " " + std::to_string(static_cast<int>(kAscent * 1000)) +
      "] /FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Type /Encoding /Differences " + differences +
      " >> /FirstChar 0 /LastChar " + std::to_string(points.size() - 1) + " /Widths " + widths +
      " /Resources << >> /CharProcs << >> >>");
  font.getKey("/CharProcs").replaceKey("/g", glyph);
  font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, ToUnicodeMap(points)));
  // Viewers take a word's height from the descriptor's ascent and descent.
  font.replaceKey("/FontDescriptor", pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /FontDescriptor /FontName /ScanBenchInvisible /Flags 4 /FontBBox [0 " +
      std::to_string(-static_cast<int>(kDescent * 1000)) + " " + std::to_string(kGlyphWidth) + " " +
      std::to_string(static_cast<int>(kAscent * 1000)) + "] /ItalicAngle 0 /Ascent " +
      std::to_string(static_cast<int>(kAscent * 1000)) + " /Descent " + std::to_string(-static_cast<int>(kDescent * 1000)) +
      " /CapHeight " + std::to_string(static_cast<int>(kAscent * 1000)) + " /StemV 80 >>")));
  return pdf.makeIndirectObject(font);
}

}  // namespace

TPdfTextLayer BuildPdfTextLayer(QPDF& pdf, const TOVPageText& text, const TOVPageFormat& page) {
  TPdfTextLayer layer;
  if (text.words.empty()) return layer;
  const double scaleX = kPointsPerInch / (page.dpiX > 0 ? page.dpiX : kPointsPerInch);
  const double scaleY = kPointsPerInch / (page.dpiY > 0 ? page.dpiY : kPointsPerInch);
  const double heightPt = page.height * scaleY;

  // Each word's characters in one font (a viewer breaks a word where the font changes): the
  // words fill a font's 256 codes in reading order, and a word that does not fit opens the next.
  std::vector<std::map<char32_t, int>> fontCodes(1);
  std::vector<std::vector<char32_t>> fontPoints(1);
  std::vector<std::vector<char32_t>> wordPoints;
  std::vector<std::size_t> wordFont;
  for (const TOVTextWord& word : text.words) {
    wordPoints.push_back(CodePoints(word.text));
    std::size_t fresh = 0;
    for (char32_t p : std::set<char32_t>(wordPoints.back().begin(), wordPoints.back().end()))
      fresh += fontCodes.back().count(p) == 0;
    if (fontPoints.back().size() + fresh > kCodesPerFont && !fontPoints.back().empty()) {
      fontCodes.emplace_back();
      fontPoints.emplace_back();
    }
    wordFont.push_back(fontCodes.size() - 1);
    for (char32_t p : wordPoints.back()) {
      // A single word with more distinct characters than a font holds goes on in further fonts.
      if (fontCodes.back().count(p) == 0 && fontPoints.back().size() == kCodesPerFont) {
        fontCodes.emplace_back();
        fontPoints.emplace_back();
      }
      if (fontCodes.back().emplace(p, static_cast<int>(fontPoints.back().size())).second)
        fontPoints.back().push_back(p);
    }
  }
  // The one glyph: it advances and draws nothing.
  const QPDFObjectHandle glyph = QPDFObjectHandle::newStream(&pdf, std::to_string(kGlyphWidth) + " 0 d0\n");
  for (std::size_t f = 0; f < fontPoints.size(); ++f)
    if (!fontPoints[f].empty()) layer.fonts.emplace_back("/T" + std::to_string(f), InvisibleFont(pdf, glyph, fontPoints[f]));

  std::string& out = layer.content;
  out = "BT 3 Tr\n";
  for (std::size_t w = 0; w < text.words.size(); ++w) {
    const TOVTextWord& word = text.words[w];
    const std::vector<char32_t>& glyphs = wordPoints[w];
    if (glyphs.empty() || word.right <= word.left || word.bottom <= word.top) continue;
    // The baseline, from Tesseract's line through the word, or the box's bottom without one.
    double angle = 0;
    double baseline = word.bottom;
    if (word.baselineX1 != word.baselineX2 || word.baselineY1 != word.baselineY2) {
      const double dx = word.baselineX2 - word.baselineX1, dy = word.baselineY2 - word.baselineY1;
      angle = std::atan2(dy, dx);
      baseline = dx != 0 ? word.baselineY1 + dy * (word.left - word.baselineX1) / dx : word.baselineY1;
      // A line that leaves the box tells nothing about this word.
      if (baseline < word.top || baseline > word.bottom || std::abs(angle) > 0.5) {
        angle = 0;
        baseline = word.bottom;
      }
    }
    // The glyphs span the box from top to bottom: the font's size is the box's height, its
    // origin on the baseline, and a rise lifts or lowers the glyphs onto the box, so a viewer's
    // highlight covers the word's ink whether or not it reaches below the line.
    const double size = (word.bottom - word.top) * scaleY;
    const double rise = kDescent * size - (word.bottom - baseline) * scaleY;
    const double c = std::cos(angle), s = std::sin(angle);
    const double lengthPt = (word.right - word.left) * scaleX / c;
    const double natural = static_cast<double>(glyphs.size()) * kGlyphWidth / 1000.0 * size;
    const double stretch = 100.0 * lengthPt / natural;
    // The page's y runs up, the image's down: the angle turns the other way.
    out += Num(c) + " " + Num(-s) + " " + Num(s) + " " + Num(c) + " " + Num(word.left * scaleX) + " " +
           Num(heightPt - baseline * scaleY) + " Tm " + Num(stretch) + " Tz " + Num(rise) + " Ts\n";
    std::size_t font = wordFont[w];
    out += "/T" + std::to_string(font) + " " + Num(size) + " Tf\n";
    std::string run;
    auto flush = [&] {
      if (!run.empty()) out += "<" + run + "> Tj\n";
      run.clear();
    };
    for (char32_t p : glyphs) {
      while (fontCodes[font].count(p) == 0 && font + 1 < fontCodes.size()) {  // only a word longer than a font's codes moves on
        flush();
        ++font;
        out += "/T" + std::to_string(font) + " " + Num(size) + " Tf\n";
      }
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(fontCodes[font][p]));
      run += hex;
    }
    flush();
  }
  out += "ET\n";
  return layer;
}
