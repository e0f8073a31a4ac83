#include "charts/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>

namespace tesmara::charts {

namespace {

// The heaviest weight among the faces of a family, 0 if it has none.
int HeaviestWeightOf(const QString& family) {
  int heaviest = 0;
  for (const QString& style : QFontDatabase::styles(family)) {
    heaviest = std::max(heaviest, QFontDatabase::weight(family, style));
  }
  return heaviest;
}

// A family for running Latin text in proportional sans letters. Fonts carry no
// serif flag, so only a family that says "Serif" (and not "Sans Serif") in its
// name counts as one; any other name may be a sans, heavy faces often have none.
bool IsSansFamily(const QString& family) {
  if (QFontDatabase::isFixedPitch(family) ||
      !QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin)) {
    return false;
  }
  const bool serif = family.contains(QLatin1String("Serif"), Qt::CaseInsensitive) &&
                     !family.contains(QLatin1String("Sans"), Qt::CaseInsensitive);
  return !serif && !family.contains(QLatin1String("Mono"), Qt::CaseInsensitive);
}

// The first installed family of the list, or an empty string.
QString FirstInstalled(const QStringList& candidates) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : candidates) {
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
  }
  return {};
}

void Substitute(const QString& name, const QStringList& candidates) {
  const QString family = FirstInstalled(candidates);
  if (family.isEmpty()) return;  // leave the name to the system's own matching
  QFont::removeSubstitutions(name);
  QFont::insertSubstitution(name, family);
}

}  // namespace

QString DefaultSansFamily() {
  QFont font = QGuiApplication::font();
  font.setStyleHint(QFont::SansSerif);
  return QFontInfo(font).family();
}

QString HeaviestSansFamily() {
  const QString fallback = DefaultSansFamily();
  QString best = fallback;
  int bestWeight = HeaviestWeightOf(fallback);
  for (const QString& family : QFontDatabase::families()) {
    if (!IsSansFamily(family)) continue;
    const int weight = HeaviestWeightOf(family);
    if (weight > bestWeight) {
      best = family;
      bestWeight = weight;
    }
  }
  return best;
}

int HeaviestSansWeight() {
  return HeaviestWeightOf(HeaviestSansFamily());
}

void InstallFontSubstitutions() {
  Substitute(QStringLiteral("Times New Roman"), {QStringLiteral("Liberation Serif")});
  Substitute(QStringLiteral("ＭＳ Ｐゴシック"),
             {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")});
  Substitute(QStringLiteral("ＭＳ ゴシック"),
             {QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック")});
  Substitute(QStringLiteral("MS Sans Serif"), {DefaultSansFamily()});
  Substitute(QStringLiteral("Arial Black"), {HeaviestSansFamily()});
}

QFont MakeFont(const QString& name, int pixelHeight, TFontStyles styles) {
  QFont font(name);
  font.setPixelSize(pixelHeight);
  if (name.compare(QLatin1String("Arial Black"), Qt::CaseInsensitive) == 0) {
    font.setWeight(QFont::Black);
  } else {
    font.setWeight(styles.Contains(TFontStyle::Bold) ? QFont::Bold : QFont::Normal);
  }
  font.setItalic(styles.Contains(TFontStyle::Italic));
  font.setUnderline(styles.Contains(TFontStyle::Underline));
  font.setStrikeOut(styles.Contains(TFontStyle::StrikeOut));
  return font;
}

}  // namespace tesmara::charts
