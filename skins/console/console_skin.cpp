// The console skin's module code: it gives the dialog window the rounded
// outline that its background picture is drawn with, as a mask. The
// picture's transparent corners already make the corners see-through where
// windows are blended (Wayland, X11 with a compositor); the mask, with its
// hard edge, is what cuts them on X11 without one.
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace {
constexpr unsigned kInitDialog = 272;
constexpr qreal kCornerRadius = 18;  // as the background's outline
}  // namespace

extern "C" Q_DECL_EXPORT long InitSkin(void* window, unsigned message, unsigned long /*wParam*/,
                                       long /*lParam*/) {
    if (window == nullptr || message != kInitDialog) {
        return 0;
    }
    auto* dialog = static_cast<QWidget*>(window);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(dialog->rect()), kCornerRadius, kCornerRadius);
    dialog->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    return 1;
}
