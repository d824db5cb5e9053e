// Pictures at every screen scale. Each picture may come in two sizes:
// name.png for screens at scale 1 and name@2x.png, twice as many pixels each
// way, for denser ones. Qt picks the @2x twin by itself only in a few places
// (QIcon), so the program asks for it by name wherever it draws a picture,
// from the device pixel ratio of what it is painting on.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QCursor;
class QIcon;
class QPainter;
class QRectF;

namespace gearloft {

// The @2x twin of a picture's path: ":/skin/bitmap/147.png" ->
// ":/skin/bitmap/147@2x.png".
QString DoubleSizePath(const QString& path);

// The picture that suits a device pixel ratio: the @2x twin above 1 when
// there is one, else the picture itself, with its devicePixelRatio set so
// that it fills the same logical area either way. A picture wider or taller
// than maxSide per unit of its ratio is not read: the result is null and
// *refused, when given, names the file and its size.
struct RefusedPicture {
    QString path;
    QSize size;
};
QImage ReadPicture(const QString& path, qreal devicePixelRatio, int maxSide = 0,
                   RefusedPicture* refused = nullptr);

// How many device pixels one logical pixel covers where `painter` draws: the
// screen's ratio for a window, the image's for a 2x image that a widget is
// rendered into.
qreal PaintRatio(const QPainter& painter);

// Draws a picture over `target` (logical pixels), smoothly scaled where its
// size does not match; `source` in the picture's logical pixels, or the
// whole picture when null.
void DrawPicture(QPainter& painter, const QRectF& target, const QImage& picture);
void DrawPicture(QPainter& painter, const QRectF& target, const QImage& picture,
                 const QRectF& source);

// The program's pointing-hand cursor for a screen of that ratio: the @2x
// picture there, with the hot spot (given at scale 1) on the same fingertip.
QCursor HandCursor(qreal devicePixelRatio);

// The program's icon, for window frames and the About control; QIcon takes
// the @2x twin as well and hands out the one for the screen.
QIcon ProgramIcon();

}  // namespace gearloft
