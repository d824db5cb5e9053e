#include "ui/level_list.h"

#include "app/level_catalogue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace gearloft {
namespace {

// Swallows wheel events aimed at the closed list. The open list is a popup
// of its own and scrolls as usual.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The closed list's look, as QComboBox paints it, from the list's state.
QStyleOptionComboBox ClosedListOption(const QComboBox& list) {
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.editable = list.isEditable();
    option.frame = list.hasFrame();
    option.subControls = QStyle::SC_All;
    option.currentText = list.currentText();
    option.currentIcon = list.itemIcon(list.currentIndex());
    option.iconSize = list.iconSize();
    if (list.view() != nullptr && list.view()->isVisible()) {
        option.state |= QStyle::State_On;
    }
    return option;
}

// The room the label has in the closed list: the edit field less the pixel
// the style keeps on each side, and the icon when there is one.
int LabelWidth(const QComboBox& list, const QStyleOptionComboBox& option) {
    const QRect field = list.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, &list);
    int width = field.width() - 2;
    if (!option.currentIcon.isNull()) {
        width -= option.iconSize.width() + 4;
    }
    return std::max(width, 0);
}

// Paints the closed list as QComboBox does, with the elided text: the
// style would cut a long name at the field's edge, through a letter.
class ClosedListPainter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* list = qobject_cast<QComboBox*>(watched);
        if (event->type() != QEvent::Paint || list == nullptr || list->isEditable()) {
            return QObject::eventFilter(watched, event);
        }
        QStylePainter painter(list);
        painter.setPen(list->palette().color(QPalette::Text));
        QStyleOptionComboBox option = ClosedListOption(*list);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = ClosedLevelListText(*list);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        return true;
    }
};

// The open list as a scrolling drop-down below the closed one, not as a
// menu over it: the style's menu-like popup shows every row at once (as
// tall as the screen for the built-in levels) and takes the menus' colours
// instead of the list's.
class DropDownListStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

QString ClosedLevelListText(const QComboBox& list) {
    const QStyleOptionComboBox option = ClosedListOption(list);
    return list.fontMetrics().elidedText(option.currentText, Qt::ElideRight,
                                         LabelWidth(list, option));
}

void SetUpLevelList(QComboBox& list, const LevelCatalogue& catalogue) {
    list.clear();
    for (int row = 0; row < catalogue.rowCount(); ++row) {
        list.addItem(catalogue.displayName(row));
    }
    list.installEventFilter(new WheelGuard(&list));
    list.installEventFilter(new ClosedListPainter(&list));

    auto* style = new DropDownListStyle(QApplication::style()->name());
    style->setParent(&list);
    list.setStyle(style);
    list.setMaxVisibleItems(kLevelListRows);

    // The open list is as wide as its longest name, even where the closed
    // list has to cut one short, up to the screen's width less a margin.
    QAbstractItemView* view = list.view();
    const int wanted =
        view->sizeHintForColumn(0) + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    const QScreen* screen = list.screen() ? list.screen() : QGuiApplication::primaryScreen();
    int widest = wanted;
    if (screen != nullptr) {
        widest =
            std::max(list.width(), screen->availableGeometry().width() - kLevelListScreenMargin);
    }
    // The popup frame around the view sizes itself from the items; it is
    // held to the same limit, and the view to that less the frame's own
    // edges, so that the frame never has to grow past the limit.
    QWidget* frame = view->parentWidget();
    int edges = 0;
    if (const auto* framed = qobject_cast<const QFrame*>(frame)) {
        edges += 2 * framed->frameWidth();
    }
    if (frame != nullptr && frame->layout() != nullptr) {
        const QMargins margins = frame->layout()->contentsMargins();
        edges += margins.left() + margins.right();
    }
    view->setMinimumWidth(std::max(std::min(wanted, widest - edges), 0));
    view->setMaximumWidth(std::max(widest - edges, 0));
    if (frame != nullptr) {
        frame->setMaximumWidth(widest);
    }
    view->setTextElideMode(Qt::ElideRight);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

}  // namespace gearloft
