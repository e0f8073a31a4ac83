/*
 * Gives GoogleTest a text form for Qt values; it finds these overloads by argument-dependent
 * lookup, so they must stay in the global namespace, where Qt declares the types.
 */
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <ostream>

// Readable failure messages for the Qt values the window tests compare.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QPoint& p, std::ostream* out) {
  *out << '(' << p.x() << ", " << p.y() << ')';
}
inline void PrintTo(const QSize& s, std::ostream* out) {
  *out << s.width() << " x " << s.height();
}
inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << '(' << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}
// Prints the size only, so two unequal images of the same size read alike in a failure message.
inline void PrintTo(const QImage& image, std::ostream* out) {
  *out << "image " << image.width() << " x " << image.height();
}
