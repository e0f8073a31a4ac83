#pragma once

#include <QColor>

#include "charts/color_values.h"

namespace tesmara::charts {

// Every colour the window and the charts use, as Qt colours for the window's widgets.

// The colour of a 0x00BBGGRR value (the top byte is ignored), and back.
QColor ColorFromBgr(TColor bgr);
TColor BgrFromColor(const QColor& color);

QColor clNavy();
QColor clGreen();
QColor clTeal();  // always group 1, the ingroup
QColor clRed();   // always group 2, the outgroup
QColor clYellow();
QColor clBlack();

// System colours, read from the application's palette at every call so that
// they follow the user's settings. A QGuiApplication must exist.
QColor clWindow();      // chart backgrounds, text boxes
QColor clBtnFace();     // the window's background
QColor clWindowText();  // text in the window font
QColor clInfoBk();      // the title's background
QColor clScrollBar();   // a light grey: Panel1 and DistPop

// All of them at once, for the charts.
TSystemColors PaletteSystemColors();

}  // namespace tesmara::charts
