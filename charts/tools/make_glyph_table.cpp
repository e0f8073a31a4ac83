// Makes the chart texts' glyph table: run at build time with the offscreen platform and
// a fontconfig of its own that knows no fonts but the files named here, so the table
// holds exactly those files as Qt's raster draws them, whatever the build machine has
// installed. Every glyph, pair and chart text is then drawn both ways, by QPainter and
// from the table, and any pixel that differs fails the build.
//
//   make_glyph_table OUTPUT.cpp NAME STYLE PIXELS FONTFILE [NAME STYLE PIXELS FONTFILE]...
//
// STYLE is "regular" or styles joined by '+': bold, italic.
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "charts/glyph_font.h"

namespace {

using tesmara::charts::TFontStyle;
using tesmara::charts::TFontStyles;
using tesmara::charts::TGlyph;
using tesmara::charts::TGlyphFont;
using tesmara::charts::TKerningPair;

constexpr char FirstChar = ' ';
constexpr char LastChar = '~';

// What the charts draw, besides every pair of characters.
const char* const ChartTexts[] = {"Distribution of population",
                                  ": Bell",
                                  ": Skew",
                                  ": Bimodal",
                                  "Ingroup",
                                  "Outgroup",
                                  "M",
                                  "Pd",
                                  "Var",
                                  "time",
                                  "1",
                                  "2",
                                  "3",
                                  "4",
                                  "5",
                                  "6",
                                  "7",
                                  "The quick brown fox jumps over the lazy dog",
                                  "AVATAR WAVE Te Yo 7.5% (x) [y] {z} ~!@#$^&*_+|"};

[[noreturn]] void Fail(const std::string& message) {
  throw std::runtime_error(message);
}

struct FontRequest {
  std::string Name;
  std::string StyleText;
  TFontStyles Style;
  int Pixels = 0;
  std::string File;
};

TFontStyles ParseStyle(const std::string& text) {
  TFontStyles styles;
  if (text == "regular") return styles;
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, '+')) {
    if (part == "bold") {
      styles.Include(TFontStyle::Bold);
    } else if (part == "italic") {
      styles.Include(TFontStyle::Italic);
    } else {
      Fail("unknown style '" + part + "' (regular, or bold and italic joined by '+')");
    }
  }
  return styles;
}

// A made glyph font with the storage its spans look at.
struct MadeFont {
  FontRequest Request;
  int Ascent = 0;
  int Height = 0;
  std::vector<TGlyph> Glyphs;
  std::vector<TKerningPair> Kerning;
  std::vector<std::uint8_t> Bits;

  TGlyphFont View() const {
    return TGlyphFont{Request.Name, Request.Style, Request.Pixels, Ascent, Height,
                      FirstChar,    Glyphs,        Kerning,        Bits};
  }
};

QFont LoadFont(const FontRequest& request) {
  const int id = QFontDatabase::addApplicationFont(QString::fromStdString(request.File));
  if (id < 0) Fail("cannot load the font file " + request.File);
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) Fail("the font file " + request.File + " names no family");
  QFont font(families.front());
  font.setPixelSize(request.Pixels);
  font.setWeight(request.Style.Contains(TFontStyle::Bold) ? QFont::Bold : QFont::Normal);
  font.setItalic(request.Style.Contains(TFontStyle::Italic));
  font.setStyleStrategy(QFont::NoAntialias);
  // The face drawn must be the file's own, not one fontconfig matched in its place.
  const QRawFont drawn = QRawFont::fromFont(font);
  const QRawFont file(QString::fromStdString(request.File), request.Pixels);
  for (const char* table : {"head", "name", "glyf"}) {
    if (drawn.fontTable(table) != file.fontTable(table))
      Fail("the font drawn for " + request.File + " is another file's (table " + table + ")");
  }
  return font;
}

QImage Blank(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

QImage Drawn(const QFont& font, int width, int height, QPoint origin, const QString& text) {
  QImage image = Blank(width, height);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(origin, text);
  return image;
}

void AddGlyph(MadeFont& made, const QFont& font, char c) {
  const QString text(QChar::fromLatin1(c));
  const double advance = QFontMetricsF(font).horizontalAdvance(text) * 64;
  if (advance != std::round(advance))
    Fail(std::string("advance of '") + c + "' is finer than 1/64");
  const int size = made.Request.Pixels;
  const QPoint origin(3 * size, 3 * size);
  const QImage image = Drawn(font, 6 * size, 6 * size, origin, text);
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y) & 0xFFFFFFu;
      if (pixel == 0xFFFFFFu) continue;
      if (pixel != 0) Fail(std::string("'") + c + "' is drawn with antialiasing");
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  TGlyph glyph{};
  glyph.Advance = static_cast<std::int32_t>(advance);
  glyph.Bits = static_cast<std::uint32_t>(made.Bits.size());
  if (right < 0) {  // no ink: a space
    made.Glyphs.push_back(glyph);
    return;
  }
  if (left == 0 || top == 0 || right == image.width() - 1 || bottom == image.height() - 1)
    Fail(std::string("'") + c + "' reaches past its picture");
  glyph.Left = static_cast<std::int16_t>(left - origin.x());
  glyph.Top = static_cast<std::int16_t>(top - origin.y());
  glyph.Width = static_cast<std::uint16_t>(right - left + 1);
  glyph.Height = static_cast<std::uint16_t>(bottom - top + 1);
  for (int y = top; y <= bottom; ++y) {
    std::uint8_t byte = 0;
    for (int x = left; x <= right; ++x) {
      const int col = x - left;
      if ((image.pixel(x, y) & 0xFFFFFFu) == 0)
        byte |= static_cast<std::uint8_t>(0x80u >> (col % 8));
      if (col % 8 == 7 || x == right) {
        made.Bits.push_back(byte);
        byte = 0;
      }
    }
  }
  made.Glyphs.push_back(glyph);
}

// The pen positions the toolkit's shaping gives a text, in 1/64 pixel.
std::vector<std::int64_t> PenPositions(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  std::vector<std::int64_t> positions;
  std::optional<double> baseline;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (const QPointF& position : run.positions()) {
      const double x = position.x() * 64;
      if (x != std::round(x)) Fail(text.toStdString().append(": a glyph off the 1/64 grid"));
      if (baseline.value_or(position.y()) != position.y())
        Fail(text.toStdString().append(": glyphs off one baseline"));
      baseline = position.y();
      positions.push_back(static_cast<std::int64_t>(x));
    }
  }
  if (positions.size() != static_cast<std::size_t>(text.size()))
    Fail(text.toStdString().append(": not one glyph a character (a ligature?)"));
  return positions;
}

void AddKerning(MadeFont& made, const QFont& font) {
  for (char a = FirstChar; a <= LastChar; ++a) {
    for (char b = FirstChar; b <= LastChar; ++b) {
      const QString pair = QString(QChar::fromLatin1(a)) + QChar::fromLatin1(b);
      const std::vector<std::int64_t> positions = PenPositions(font, pair);
      const std::int64_t adjust = positions[1] - positions[0] -
                                  made.Glyphs[static_cast<std::size_t>(a - FirstChar)].Advance;
      if (adjust != 0) made.Kerning.push_back({a, b, static_cast<std::int32_t>(adjust)});
    }
  }
}

// Draws the text both ways and names the first pixel that differs, if any.
void Verify(const MadeFont& made, const QFont& font, const std::string& text) {
  const TGlyphFont glyphs = made.View();
  const QString qtext = QString::fromStdString(text);
  const QFontMetrics metrics(font);
  const int width = tesmara::charts::TextWidth(glyphs, text);
  if (width != metrics.horizontalAdvance(qtext))
    Fail("'" + text + "' measures " + std::to_string(width) + " from the table, " +
         std::to_string(metrics.horizontalAdvance(qtext)) + " drawn");
  const int size = made.Request.Pixels;
  const QPoint cell(2 * size, size);
  const QImage drawn =
      Drawn(font, width + 4 * size, 3 * size + made.Height, cell + QPoint(0, made.Ascent), qtext);
  QImage composed = Blank(drawn.width(), drawn.height());
  tesmara::charts::ForEachInkPixel(glyphs, cell.x(), cell.y(), text, [&](int x, int y) {
    if (composed.rect().contains(x, y)) composed.setPixel(x, y, qRgb(0, 0, 0));
  });
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      if (drawn.pixel(x, y) != composed.pixel(x, y))
        Fail("'" + text + "' differs at " + std::to_string(x - cell.x()) + ", " +
             std::to_string(y - cell.y()) + " from the cell's corner");
    }
  }
}

MadeFont Make(const FontRequest& request) {
  MadeFont made;
  made.Request = request;
  const QFont font = LoadFont(request);
  const QFontMetrics metrics(font);
  made.Ascent = metrics.ascent();
  made.Height = metrics.height();
  for (char c = FirstChar; c <= LastChar; ++c) AddGlyph(made, font, c);
  AddKerning(made, font);

  std::string all;
  for (char c = FirstChar; c <= LastChar; ++c) all += c;
  Verify(made, font, all);
  for (const char* text : ChartTexts) Verify(made, font, text);
  for (char a = FirstChar; a <= LastChar; ++a) {
    for (char b = FirstChar; b <= LastChar; ++b) Verify(made, font, std::string{a, b});
  }
  return made;
}

std::string StyleCode(TFontStyles styles) {
  std::string code = "TFontStyles{";
  if (styles.Contains(TFontStyle::Bold)) code += "TFontStyle::Bold, ";
  if (styles.Contains(TFontStyle::Italic)) code += "TFontStyle::Italic, ";
  if (code.ends_with(", ")) code.resize(code.size() - 2);
  return code + "}";
}

std::string CharCode(char c) {
  std::string code(1, '\'');
  if (c == '\'' || c == '\\') code.push_back('\\');
  code.push_back(c);
  code.push_back('\'');
  return code;
}

std::string Source(const std::vector<MadeFont>& fonts) {
  std::ostringstream out;
  out << "// Made by make_glyph_table from";
  for (const MadeFont& made : fonts) out << ' ' << made.Request.File;
  out << ". Do not edit.\n"
         "#include \"charts/glyph_table.h\"\n\n"
         "#include <cstdint>\n\n"
         "namespace tesmara::charts {\n\nnamespace {\n\n";
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    const MadeFont& made = fonts[f];
    out << "// " << made.Request.Name << ' ' << made.Request.StyleText << ' ' << made.Request.Pixels
        << " px\n";
    out << "constexpr TGlyph Glyphs" << f << "[] = {\n";
    for (std::size_t i = 0; i < made.Glyphs.size(); ++i) {
      const TGlyph& g = made.Glyphs[i];
      out << "    {" << g.Advance << ", " << g.Left << ", " << g.Top << ", " << g.Width << ", "
          << g.Height << ", " << g.Bits << "},  // " << CharCode(static_cast<char>(FirstChar + i))
          << "\n";
    }
    out << "};\n";
    if (!made.Kerning.empty()) {
      out << "constexpr TKerningPair Kerning" << f << "[] = {\n";
      for (const TKerningPair& k : made.Kerning)
        out << "    {" << CharCode(k.First) << ", " << CharCode(k.Second) << ", " << k.Adjust
            << "},\n";
      out << "};\n";
    }
    out << "constexpr std::uint8_t Bits" << f << "[] = {";
    for (std::size_t i = 0; i < made.Bits.size(); ++i)
      out << (i % 16 == 0 ? "\n    " : " ") << static_cast<int>(made.Bits[i]) << ',';
    out << "\n};\n\n";
  }
  out << "constexpr TGlyphFont Fonts[] = {\n";
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    const MadeFont& made = fonts[f];
    out << "    {\"" << made.Request.Name << "\", " << StyleCode(made.Request.Style) << ", "
        << made.Request.Pixels << ", " << made.Ascent << ", " << made.Height << ", "
        << CharCode(FirstChar) << ", Glyphs" << f << ", "
        << (made.Kerning.empty() ? "{}" : "Kerning" + std::to_string(f)) << ", Bits" << f << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "std::span<const TGlyphFont> ChartGlyphFonts() {\n  return Fonts;\n}\n\n"
         "}  // namespace tesmara::charts\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 2) % 4 != 0) {
    std::fprintf(stderr, "usage: make_glyph_table OUTPUT.cpp NAME STYLE PIXELS FONTFILE...\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  try {
    std::vector<MadeFont> fonts;
    for (int i = 2; i < argc; i += 4) {
      FontRequest request{argv[i], argv[i + 1], ParseStyle(argv[i + 1]), std::atoi(argv[i + 2]),
                          argv[i + 3]};
      if (request.Pixels <= 0) Fail(std::string("bad pixel height ") + argv[i + 2]);
      fonts.push_back(Make(request));
    }
    const std::string source = Source(fonts);
    const std::string path = argv[1];
    const std::string partial = path + ".partial";
    {
      std::ofstream file(partial, std::ios::binary | std::ios::trunc);
      file << source;
      file.close();
      if (!file) Fail("cannot write " + partial);
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) Fail("cannot replace " + path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_glyph_table: %s\n", e.what());
    return 1;
  }
  return 0;
}
