#include "platform/message_box_interaction.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>

namespace gearloft {

QString MessageBoxHtml(const QString& text) {
    // A quoted name ('...') is a path or a file name: it goes on a line of
    // its own, with the punctuation that follows it, in a block that is never
    // wrapped, so the box shows it whole instead of breaking it at a space,
    // a hyphen or a slash in the middle of a name.
    static const QRegularExpression quoted(QStringLiteral("'[^'\n]+'[!?.,;:)]*"));
    const auto plain = [](const QString& part) {
        return part.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    QString html;
    // Every part is a block of its own: inline text after a block would
    // join it.
    const auto addPlain = [&](QString part) {
        if (part.startsWith(QLatin1Char('\n')) || part.startsWith(QLatin1Char(' '))) {
            part.remove(0, 1);
        }
        if (part.endsWith(QLatin1Char(' '))) {
            part.chop(1);
        }
        if (!part.isEmpty()) {
            html += QStringLiteral("<div>") + plain(part) + QStringLiteral("</div>");
        }
    };
    qsizetype done = 0;
    for (auto it = quoted.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        addPlain(text.mid(done, match.capturedStart() - done));
        html += QStringLiteral("<div style=\"white-space:pre\">") +
                match.captured(0).toHtmlEscaped() + QStringLiteral("</div>");
        done = match.capturedEnd();
    }
    addPlain(text.mid(done));
    return html;
}

QWidget* MessageOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    // No window has the focus (the window system gives it later, or not at
    // all): the program's last visible window, which is the one that raised
    // the message, as the program shows one window at a time.
    QWidget* owner = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog)) {
            owner = widget;
        }
    }
    return owner;
}

namespace {

// Keeps a box centred over its owner. Qt places a dialog over its parent
// before a message box has laid out its text, so the box would sit off the
// centre by the difference; this places it again once its size is known,
// before it appears, within the owner's screen.
class CentreOverOwner : public QObject {
public:
    CentreOverOwner(QWidget* box, QWidget* owner) : QObject(box), m_owner(owner) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Resize) && m_owner) {
            auto* box = static_cast<QWidget*>(watched);
            const QRect over = m_owner->frameGeometry();
            QRect placed(QPoint(), box->frameGeometry().size());
            placed.moveCenter(over.center());
            if (const QScreen* screen = m_owner->screen()) {
                const QRect room = screen->availableGeometry();
                placed.moveLeft(std::max(
                    room.left(), std::min(placed.left(), room.right() - placed.width() + 1)));
                placed.moveTop(std::max(
                    room.top(), std::min(placed.top(), room.bottom() - placed.height() + 1)));
            }
            box->move(placed.topLeft());
        }
        return false;
    }

private:
    QPointer<QWidget> m_owner;
};

// The box belongs to the window that raised it: centred over it, kept above
// it, and modal, so that window takes no input while the box is up.
void OwnBy(QMessageBox& box, QWidget* owner) {
    if (owner != nullptr) {
        box.setParent(owner, box.windowFlags() | Qt::Dialog);
        new CentreOverOwner(&box, owner);
    }
    box.setWindowModality(Qt::ApplicationModal);
}

}  // namespace

void MessageBoxInteraction::ShowMessage(const QString& text, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                    QStringLiteral("Gearloft"), QString(), QMessageBox::Ok);
    OwnBy(box, MessageOwner());
    box.setTextFormat(Qt::RichText);
    box.setText(MessageBoxHtml(text));
    box.exec();
}

void MessageBoxInteraction::Beep() {
    QApplication::beep();
}

ChangedFileAnswer MessageBoxInteraction::AskAboutChangedFile(const QString& path) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Gearloft"), QString(),
                    QMessageBox::NoButton);
    OwnBy(box, MessageOwner());
    box.setTextFormat(Qt::RichText);
    box.setText(MessageBoxHtml(
        QStringLiteral("The level file '%1' has been changed on disk since Gearloft loaded "
                       "it.\nOverwrite it with your changes, reload it and lose your changes, "
                       "or cancel and keep editing?")
            .arg(path)));
    QPushButton* overwrite = box.addButton(QStringLiteral("&Overwrite"), QMessageBox::AcceptRole);
    QPushButton* reload = box.addButton(QStringLiteral("&Reload"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == overwrite) {
        return ChangedFileAnswer::Overwrite;
    }
    if (box.clickedButton() == reload) {
        return ChangedFileAnswer::Reload;
    }
    return ChangedFileAnswer::Cancel;
}

}  // namespace gearloft
