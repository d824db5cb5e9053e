#include "ui/picture.h"

#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace gearloft {
namespace {

const char kProgramIcon[] = ":/gearloft/icon/128.png";
const char kHandCursor[] = ":/gearloft/cursor/131.png";
// The tip of the pointing finger, in the 32 x 32 picture.
constexpr int kHandHotSpotX = 11;
constexpr int kHandHotSpotY = 1;

}  // namespace

QString DoubleSizePath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (dot <= slash) {
        return path + QStringLiteral("@2x");
    }
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QImage ReadPicture(const QString& path, qreal devicePixelRatio, int maxSide,
                   RefusedPicture* refused) {
    if (refused != nullptr) {
        *refused = RefusedPicture{};
    }
    QString chosen = path;
    qreal ratio = 1;
    if (devicePixelRatio > 1) {
        const QString twin = DoubleSizePath(path);
        if (QFile::exists(twin)) {
            chosen = twin;
            ratio = 2;
        }
    }
    QImageReader reader(chosen);
    const QSize size = reader.size();
    if (maxSide > 0 && (size.width() > maxSide * ratio || size.height() > maxSide * ratio)) {
        if (refused != nullptr) {
            *refused = RefusedPicture{chosen, size};
        }
        return QImage();
    }
    QImage image = reader.read();
    image.setDevicePixelRatio(ratio);
    return image;
}

qreal PaintRatio(const QPainter& painter) {
    const QTransform& transform = painter.deviceTransform();
    return std::max(std::hypot(transform.m11(), transform.m12()), qreal(1));
}

void DrawPicture(QPainter& painter, const QRectF& target, const QImage& picture) {
    DrawPicture(painter, target, picture, QRectF());
}

void DrawPicture(QPainter& painter, const QRectF& target, const QImage& picture,
                 const QRectF& source) {
    if (picture.isNull()) {
        return;
    }
    const qreal ratio = picture.devicePixelRatio();
    const QRectF logical =
        source.isNull() ? QRectF(QPointF(0, 0), picture.deviceIndependentSize()) : source;
    const QRectF pixels(logical.topLeft() * ratio, logical.size() * ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture, pixels);
    painter.restore();
}

QCursor HandCursor(qreal devicePixelRatio) {
    const QImage picture = ReadPicture(QString::fromLatin1(kHandCursor), devicePixelRatio);
    // Qt takes the hot spot in the picture's logical pixels and scales it
    // with the picture's ratio, so the same point serves both sizes.
    return QCursor(QPixmap::fromImage(picture), kHandHotSpotX, kHandHotSpotY);
}

QIcon ProgramIcon() {
    return QIcon(QLatin1String(kProgramIcon));
}

}  // namespace gearloft
