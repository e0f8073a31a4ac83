#pragma once

#include <QColor>
#include <QImage>

namespace tesmara {

// The two button pictures: 36 x 18 pixels each, the normal image on the left
// half and the disabled image on the right half. Olive, the colour of the
// bottom-left pixel, fills the background and stands for "transparent".
inline constexpr int PictureWidth = 36;
inline constexpr int PictureHeight = 18;
inline constexpr int PictureHalf = 18;

// Olive (127, 127, 0), the see-through colour of both pictures.
QColor PictureTransparentColor();

// "Start": a green check mark with a bright upper and a navy lower edge.
QImage StartPicture();
// "End": an exit, a navy doorway with a door, an opening, a sign and a floor.
QImage EndPicture();

}  // namespace tesmara
