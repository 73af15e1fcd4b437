/*
 * Paints known words into grey pages with Qt and reads back the words poppler finds in a PDF, so
 * recognition tests can compare where text was drawn with where it was found. PaintTextPage
 * registers DejaVu Sans once, draws each line word by word and records each word's ink box in
 * unturned page pixels. TurnedTextPage rotates those pixels but keeps the boxes, so a test can
 * feed a turned page and still expect the upright positions. PdfWords runs pdftotext -bbox and
 * parses its word elements page by page.
 */
#include "TextPages.h"
#include "support/CommandOutput.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>

namespace {

// The static is initialised on the first call only, so the font file is registered once; an empty
// family means the file is absent or could not be added, which PaintTextPage reports as empty
// pixels.
QString DejaVuSans() {
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString{} : families.front();
  }();
  return family;
}

std::string Unescape(std::string text) {
  // &amp; is replaced last, so a text such as &amp;lt; ends as &lt; rather than <.
  for (const auto& [entity, plain] : std::initializer_list<std::pair<const char*, const char*>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
      text.replace(at, std::strlen(entity), plain);
  }
  return text;
}

}  // namespace

TextPage PaintTextPage(int width, int height, double dpi, const std::vector<TextLine>& lines, double degrees) {
  TextPage page;
  const QString family = DejaVuSans();
  if (family.isEmpty()) return page;
  QImage image(width, height, QImage::Format_Grayscale8);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.setRenderHint(QPainter::Antialiasing);
  // The three steps turn the drawing about the page's centre instead of its top left corner.
  painter.translate(width / 2.0, height / 2.0);
  painter.rotate(degrees);
  painter.translate(-width / 2.0, -height / 2.0);
  for (const TextLine& line : lines) {
    QFont font(family);
    // Points to pixels, rounded: 14 pt at 300 dpi is 58.33, plus 0.5 gives 58.
    font.setPixelSize(static_cast<int>(line.points * dpi / 72 + 0.5));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    int x = line.x;
    std::istringstream words(line.text);
    std::string word;
    while (words >> word) {
      const QString text = QString::fromStdString(word);
      painter.drawText(x, line.baseline, text);
      // The tight box is relative to the word's origin on the baseline, so its top is negative
      // above it; right and bottom gain one to give the edge just past the ink. The recorded boxes
      // ignore the painter's rotation.
      const QRect ink = metrics.tightBoundingRect(text);
      page.words.push_back({word, x + ink.left(), line.baseline + ink.top(), x + ink.right() + 1,
                            line.baseline + ink.bottom() + 1});
      // Advancing by the word plus one space puts the next word where a single space would.
      x += metrics.horizontalAdvance(text + ' ');
    }
  }
  painter.end();
  page.format.width = width;
  page.format.height = height;
  page.format.dpiX = page.format.dpiY = dpi;
  page.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Rows are copied one by one because QImage pads each scan line to a multiple of four bytes,
  // while TextPage rows are exactly width bytes.
  for (int y = 0; y < height; ++y)
    std::memcpy(page.pixels.data() + static_cast<std::size_t>(y) * width, image.constScanLine(y), width);
  return page;
}

TextPage TurnedTextPage(const TextPage& page, int degrees) {
  // The QImage wraps page.pixels with a row stride of width bytes; transformed makes the turned
  // copy, whose sides are swapped for 90 and 270 degrees.
  const QImage upright(page.pixels.data(), page.format.width, page.format.height, page.format.width,
                       QImage::Format_Grayscale8);
  const QImage turned = upright.transformed(QTransform().rotate(degrees));
  TextPage result{page.format, {}, page.words};
  result.format.width = turned.width();
  result.format.height = turned.height();
  result.pixels.resize(static_cast<std::size_t>(turned.width()) * static_cast<std::size_t>(turned.height()));
  for (int y = 0; y < turned.height(); ++y)
    std::memcpy(result.pixels.data() + static_cast<std::size_t>(y) * turned.width(), turned.constScanLine(y),
                turned.width());
  return result;
}

using test_support::CommandOutput;

std::vector<std::vector<FoundWord>> PdfWords(const std::string& pdfFile) {
  std::vector<std::vector<FoundWord>> pages;
  // Each line of output is searched for one word element; a line holding "<page " opens a new
  // page, and words before any page are dropped. Groups 1 to 4 are the box, group 5 the escaped
  // text.
  const std::string html = CommandOutput("pdftotext -bbox '" + pdfFile + "' -");
  const std::regex word(R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::istringstream lines(html);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("<page ") != std::string::npos) pages.emplace_back();
    std::smatch m;
    if (!pages.empty() && std::regex_search(line, m, word))
      pages.back().push_back({Unescape(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return pages;
}
