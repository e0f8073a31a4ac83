#pragma once

#include <QFont>
#include <QString>

#include "charts/font_styles.h"

namespace tesmara::charts {

// Maps the faces the program names to faces this system has: "Times New Roman"
// to Liberation Serif (same metrics), the two MS Gothic faces to the IPA Gothic
// faces, "MS Sans Serif" to the default sans and "Arial Black" to the sans with
// the heaviest face installed. Call once, right after the QGuiApplication (or
// QApplication) has been created; calling it again changes nothing.
void InstallFontSubstitutions();

// The real family behind the application's default sans-serif font.
QString DefaultSansFamily();

// The sans family whose heaviest face is the heaviest installed (ties go to the
// default sans), and the weight of that face.
QString HeaviestSansFamily();
int HeaviestSansWeight();

// A font by name, character height in pixels and styles, as the window and the
// charts ask for one. "Arial Black" is a black face in itself, so it asks for the
// heaviest weight whatever the styles say; every other face is bold only when
// the styles say so.
QFont MakeFont(const QString& name, int pixelHeight, TFontStyles styles);

}  // namespace tesmara::charts
