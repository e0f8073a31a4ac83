#pragma once

#include <QColor>
#include <cstdint>

namespace tesmara::charts {

// Every colour the window and the charts use, in one place.

// Fixed colours, written as 0x00BBGGRR.
inline constexpr std::uint32_t NavyBgr = 0x800000;
inline constexpr std::uint32_t GreenBgr = 0x008000;
inline constexpr std::uint32_t TealBgr = 0x808000;
inline constexpr std::uint32_t RedBgr = 0x0000FF;
inline constexpr std::uint32_t YellowBgr = 0x00FFFF;
inline constexpr std::uint32_t BlackBgr = 0x000000;

// The colour of a 0x00BBGGRR value (the top byte is ignored).
QColor ColorFromBgr(std::uint32_t bgr);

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

}  // namespace tesmara::charts
