#pragma once

#include <QImage>
#include <QPushButton>
#include <QString>

namespace tesmara {

// A push button with a picture left of its caption, the two centred together,
// 4 pixels apart. The picture holds two images side by side: the first shown
// normally and while pressed, the second while the button is disabled.
class TBitBtn : public QPushButton {
  Q_OBJECT

 public:
  TBitBtn(const QString& caption, QWidget* parent);

  // Takes a picture of two equal halves; the colour of its bottom-left pixel
  // becomes transparent, so the button face shows through.
  void SetGlyph(const QImage& picture);
};

// The picture with its bottom-left colour made transparent.
QImage WithTransparentBackground(const QImage& picture);

}  // namespace tesmara
