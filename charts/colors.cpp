/*
 * Turns 0x00BBGGRR numbers into Qt colours and back. The fixed colours go through ColorFromBgr,
 * the desktop's through FromPalette, and PaletteSystemColors packs the latter into plain numbers
 * for the charts.
 */
#include "charts/colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace tesmara::charts {

namespace {

QColor FromPalette(QPalette::ColorRole role) {
  // Naming the Active group keeps the colours the same when the window loses focus.
  return QGuiApplication::palette().color(QPalette::Active, role);
}

}  // namespace

QColor ColorFromBgr(TColor bgr) {
  // Red is the low byte: 0x808000 gives red 0, green 128, blue 128.
  return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                static_cast<int>((bgr >> 16) & 0xFFu));
}

TColor BgrFromColor(const QColor& color) {
  // Converted once for all three channels, whatever colour model the QColor holds; alpha is
  // dropped.
  const QColor rgb = color.toRgb();
  return static_cast<TColor>(rgb.red()) | (static_cast<TColor>(rgb.green()) << 8) |
         (static_cast<TColor>(rgb.blue()) << 16);
}

QColor clNavy() {
  return ColorFromBgr(NavyBgr);
}
QColor clGreen() {
  return ColorFromBgr(GreenBgr);
}
QColor clTeal() {
  return ColorFromBgr(TealBgr);
}
QColor clRed() {
  return ColorFromBgr(RedBgr);
}
QColor clYellow() {
  return ColorFromBgr(YellowBgr);
}
QColor clBlack() {
  return ColorFromBgr(BlackBgr);
}

QColor clWindow() {
  return FromPalette(QPalette::Base);
}
QColor clBtnFace() {
  return FromPalette(QPalette::Button);
}
QColor clWindowText() {
  return FromPalette(QPalette::Text);
}
QColor clInfoBk() {
  return FromPalette(QPalette::ToolTipBase);
}
// Midlight is the palette's light grey between the face and the shadow, the
// nearest a palette comes to a scroll bar's track.
QColor clScrollBar() {
  return FromPalette(QPalette::Midlight);
}

TSystemColors PaletteSystemColors() {
  // Filled by position, so the order must follow the struct's fields: a swap would still compile.
  return TSystemColors{BgrFromColor(clWindow()), BgrFromColor(clBtnFace()),
                       BgrFromColor(clWindowText()), BgrFromColor(clInfoBk()),
                       BgrFromColor(clScrollBar())};
}

}  // namespace tesmara::charts
