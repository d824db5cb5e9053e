/*
 * Shows a frameless About box built from a UI template, with a background picture, two link
 * labels, an OK button and a credits label whose text scrolls up one pixel per timer tick. The
 * dialog installs itself as event filter on the links, the credits and the button, so that it
 * paints each of them over its own slice of the background and handles hover and clicks on the
 * links. Clicking a link opens it through the UrlOpener, and any failure is reported through
 * UserInteraction. The timer and the credits painting share m_scrollPos and m_scrollPeriod, and
 * the period is set on the first credits paint.
 */
#include "ui/about_dialog.h"

#include "app/url_opener.h"
#include "app/user_interaction.h"
#include "platform/wait_cursor.h"
#include "ui/picture.h"
#include "ui/template_loader.h"
#include "ui/window_drag.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include <cmath>

namespace gearloft {

namespace {

constexpr int kTemplateId = 141;
const char kTemplate[] = ":/gearloft/dialog/141.ui";
const char kBackground[] = ":/gearloft/bitmap/142.png";
const char kAboutText[] = ":/gearloft/string/107.txt";

// One pixel per tick: 1000 / 40 gives 25 ticks a second.
constexpr int kScrollIntervalMs = 40;  // 25 pixels a second
// exec() returns kResultOk from the OK button and kResultCancel from reject, as when Escape is
// pressed.
constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;

const QColor kStaticText(228, 228, 228);
const QColor kLinkColour(0, 255, 0);
const QColor kLinkHoverColour(255, 0, 0);
const QColor kCreditsColour(0, 255, 0);

// The credits as stored: text up to its terminating zero byte.
QString ReadCredits(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString::fromLatin1(AboutDialog::kCreditsMissing);
    }
    QByteArray bytes = file.readAll();
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0) {
        bytes.truncate(end);
    }
    return QString::fromUtf8(bytes);
}

// Lines as a person reads them: CR LF and LF both end a line; a final line
// break leaves an empty last line, as it does when the text is laid out.
QStringList LinesOf(const QString& text) {
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return plain.split(QLatin1Char('\n'));
}

}  // namespace

AboutDialog::AboutDialog(UrlOpener* urlOpener, UserInteraction* ui, QWidget* parent,
                         const QString& creditsResource)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_urlOpener(urlOpener), m_ui(ui) {
    // The template holds every control Initialize looks up, so the dialog cannot be built without
    // it.
    if (!LoadTemplateInto(*this, QString::fromLatin1(kTemplate))) {
        qFatal("Gearloft: dialog template 141 is missing from the program's resources");
    }
    setObjectName(QStringLiteral("d141"));
    Initialize(creditsResource);
}

AboutDialog::~AboutDialog() {
    if (m_timerId != 0) {
        killTimer(m_timerId);
    }
}

void AboutDialog::Initialize(const QString& creditsResource) {
    m_creditsText = ReadCredits(creditsResource);

    // Each RequireChild names template 141, so a control missing from the template is reported
    // against it.
    m_banner = RequireChild<QLabel>(this, "c1012", kTemplateId);
    m_webLink = RequireChild<QLabel>(this, "c1016", kTemplateId);
    m_contactLink = RequireChild<QLabel>(this, "c1017", kTemplateId);
    m_credits = RequireChild<QLabel>(this, "c1015", kTemplateId);
    m_ok = RequireChild<QPushButton>(this, "c1", kTemplateId);

    // Every static shows light grey text straight on the picture.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, kStaticText);
    setPalette(colours);

    QFont linkFont = font();
    linkFont.setUnderline(true);
    m_webLink->setFont(linkFont);
    m_contactLink->setFont(linkFont);

    // The dialog draws these four itself; the credits box covers its whole
    // area every step, so nothing needs painting beneath it.
    for (QWidget* drawn : {static_cast<QWidget*>(m_webLink), static_cast<QWidget*>(m_contactLink),
                           static_cast<QWidget*>(m_credits), static_cast<QWidget*>(m_ok)}) {
        drawn->installEventFilter(this);
    }
    // Qt does not clear the credits label before its paint events; PaintCredits draws the
    // background behind itself first.
    m_credits->setAttribute(Qt::WA_OpaquePaintEvent);

    const QCursor hand = HandCursor(devicePixelRatioF());
    m_ok->setCursor(hand);
    m_webLink->setCursor(hand);
    m_contactLink->setCursor(hand);
    // The mouse pointer is hidden over the scrolling credits, while the links and the button show
    // a hand.
    m_credits->setCursor(Qt::BlankCursor);

    m_ok->setDefault(true);
    m_ok->setFocus();
    connect(m_ok, &QPushButton::clicked, this, [this] { done(kResultOk); });

    m_background = ReadPicture(QString::fromLatin1(kBackground), 1);
    m_background2x = ReadPicture(QString::fromLatin1(kBackground), 2);
    if (!m_background.isNull()) {
        // Picture pixels per dialog pixel: a 400-pixel-wide picture on a 200-pixel-wide dialog
        // gives an m_xScale of 2.0. SourceBehind uses these scales to find the slice behind a
        // control.
        m_xScale = static_cast<float>(m_background.width()) / static_cast<float>(width());
        m_yScale = static_cast<float>(m_background.height()) / static_cast<float>(height());
    }

    QFile aboutText(QString::fromLatin1(kAboutText));
    if (aboutText.open(QIODevice::ReadOnly)) {
        m_banner->setText(QString::fromUtf8(aboutText.readAll()).trimmed());
    }

    // The banner and the two labels do not react to the mouse: pressing on
    // them drags the box like its background.
    auto* drag = new WindowDrag(this);
    drag->addHandle(m_banner);
    drag->addHandle(findChild<QLabel*>(QStringLiteral("cWebLabel")));
    drag->addHandle(findChild<QLabel*>(QStringLiteral("cContactLabel")));

    m_scrollPos = 0;
    // Started only after every child and the scales are set, because the first tick already
    // repaints the credits.
    m_timerId = startTimer(kScrollIntervalMs);
}

void AboutDialog::reject() {
    done(kResultCancel);
}

// ---------------------------------------------------------------------------
// Scrolling

void AboutDialog::ScrollStep() {
    // Until the first credits paint sets m_scrollPeriod, it is 0, so each step sets the position
    // back to 0.
    ++m_scrollPos;
    if (m_scrollPos >= m_scrollPeriod) {
        m_scrollPos = 0;
    }
    // repaint() paints at once rather than queueing an update, so each tick moves the text exactly
    // one pixel.
    m_credits->repaint();
}

void AboutDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timerId) {
        ScrollStep();
        return;
    }
    QDialog::timerEvent(event);
}

// ---------------------------------------------------------------------------
// Painting

void AboutDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (m_background.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    DrawPicture(painter, rect(), BackgroundFor(painter));
}

const QImage& AboutDialog::BackgroundFor(const QPainter& painter) const {
    // The 2x picture is used on high-density screens when it loaded, and the 1x picture otherwise.
    return PaintRatio(painter) > 1 && !m_background2x.isNull() ? m_background2x : m_background;
}

QRect AboutDialog::SourceBehind(const QWidget* control) const {
    // The control's rectangle in the box, scaled into the picture; each edge
    // truncated towards zero.
    const QRect inBox(control->mapTo(this, QPoint(0, 0)), control->size());
    // Example with both scales at 1.5: a control with left 3 and width 5 gets left 4 (from 4.5)
    // and right 12, so width 8. Because widths come from the truncated edges, controls that touch
    // in the box also touch in the picture.
    const int left = static_cast<int>(static_cast<float>(inBox.left()) * m_xScale);
    const int top = static_cast<int>(static_cast<float>(inBox.top()) * m_yScale);
    const int right = static_cast<int>(static_cast<float>(inBox.left() + inBox.width()) * m_xScale);
    const int bottom =
        static_cast<int>(static_cast<float>(inBox.top() + inBox.height()) * m_yScale);
    return QRect(left, top, right - left, bottom - top);
}

void AboutDialog::PaintBackgroundBehind(QPainter& painter, const QWidget* control) const {
    if (m_background.isNull()) {
        painter.fillRect(control->rect(), Qt::black);
        return;
    }
    // SourceBehind is in the 1x picture's pixels, which are the 2x
    // picture's logical pixels too.
    DrawPicture(painter, control->rect(), BackgroundFor(painter), SourceBehind(control));
}

void AboutDialog::PaintLink(QLabel* link, bool hover) {
    QPainter painter(link);
    PaintBackgroundBehind(painter, link);
    painter.setFont(link->font());
    painter.setPen(hover ? kLinkHoverColour : kLinkColour);
    painter.drawText(link->rect(), Qt::AlignCenter | Qt::TextSingleLine, link->text());
}

void AboutDialog::PaintCredits() {
    QPainter painter(m_credits);
    const QFontMetrics metrics(m_credits->font());
    const QStringList lines = LinesOf(m_creditsText);
    const int lineHeight = metrics.height();
    if (m_scrollPeriod == 0) {
        // How far the text travels from just below the box to just above it. A 100-pixel box with
        // 10 lines of 15 pixels gives 250; at that point the top is at 100 - 250 = -150 and the
        // last line ends at 0, so the next step wraps back to 0. It is set once, from the first
        // paint's size and font.
        m_scrollPeriod = static_cast<std::uint32_t>(m_credits->height()) +
                         static_cast<std::uint32_t>(lineHeight * lines.size());
    }
    PaintBackgroundBehind(painter, m_credits);
    painter.setFont(m_credits->font());
    painter.setPen(kCreditsColour);
    // The text's top starts at the box's bottom edge and climbs with scrollPos.
    int y = m_credits->height() - static_cast<int>(m_scrollPos);
    const int width = m_credits->width();
    for (const QString& line : lines) {
        // Only lines that overlap the box are drawn; the others just move y on.
        if (y + lineHeight > 0 && y < m_credits->height()) {
            painter.drawText(QRect(0, y, width, lineHeight),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
        }
        y += lineHeight;
    }
}

void AboutDialog::PaintOkButton() {
    QPainter painter(m_ok);
    PaintBackgroundBehind(painter, m_ok);
    // A one-pixel raised frame that sinks while the button is held down; the
    // picture carries the button's label.
    const bool pressed = m_ok->isDown();
    const QColor light = pressed ? Qt::black : Qt::white;
    const QColor dark = pressed ? Qt::white : Qt::black;
    const QRect r = m_ok->rect();
    painter.setPen(light);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(dark);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

// ---------------------------------------------------------------------------
// The mouse over the controls

void AboutDialog::SetHover(QLabel* link, bool hover) {
    // Any label other than the web link is treated as the contact link.
    bool& flag = link == m_webLink ? m_hoverWeb : m_hoverContact;
    if (flag != hover) {
        flag = hover;
        link->repaint();
    }
}

QString AboutDialog::AddressOf(const QLabel* link) const {
    if (link == m_contactLink) {
        // For the contact label, "x" becomes "mailto:x?Subject=Gearloft"; the web label's text is
        // opened as it stands.
        return QStringLiteral("mailto:") + link->text() + QStringLiteral("?Subject=Gearloft");
    }
    return link->text();
}

void AboutDialog::OpenLink(QLabel* link) {
    const QString address = AddressOf(link);
    QString error;
    bool opened = false;
    {
        // The wait cursor is scoped to the Open call only, so it is gone before any error message
        // appears.
        WaitCursor wait;
        opened =
            m_urlOpener != nullptr && m_urlOpener->Open(QUrl(address, QUrl::TolerantMode), &error);
    }
    if (opened) {
        return;
    }
    // A missing opener, or an opener that failed without giving a reason, gets this general
    // message.
    if (error.isEmpty()) {
        error = QStringLiteral("ERROR: Cannot open '%1'!").arg(address);
    }
    if (m_ui != nullptr) {
        m_ui->ShowMessage(error, MessageIcon::Error);
    }
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
    QLabel* link = watched == m_webLink       ? m_webLink
                   : watched == m_contactLink ? m_contactLink
                                              : nullptr;
    switch (event->type()) {
        case QEvent::Paint:
            if (link != nullptr) {
                PaintLink(link, link == m_webLink ? m_hoverWeb : m_hoverContact);
                // Returning true means the label's own painting is skipped in favour of the
                // dialog's.
                return true;
            }
            if (watched == m_credits) {
                PaintCredits();
                return true;
            }
            if (watched == m_ok) {
                PaintOkButton();
                return true;
            }
            break;
        case QEvent::Enter:
            if (link != nullptr) {
                SetHover(link, true);
            }
            break;
        case QEvent::Leave:
            if (link != nullptr) {
                SetHover(link, false);
            }
            break;
        case QEvent::MouseButtonPress:
            // A link takes its own presses, so they never drag the box.
            if (link != nullptr) {
                auto* press = static_cast<QMouseEvent*>(event);
                // A press with any other button clears m_pressedLink, so it cannot lead to a
                // click.
                m_pressedLink = press->button() == Qt::LeftButton ? link : nullptr;
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (link != nullptr) {
                auto* release = static_cast<QMouseEvent*>(event);
                // Counts as a click only if the left button went down and came up on the same
                // link, with the pointer still inside it.
                const bool clicked = release->button() == Qt::LeftButton && m_pressedLink == link &&
                                     link->rect().contains(release->position().toPoint());
                m_pressedLink = nullptr;
                if (clicked) {
                    OpenLink(link);
                }
                return true;
            }
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

int RunAboutDialog(UrlOpener* urlOpener, UserInteraction* ui, QWidget* parent) {
    AboutDialog about(urlOpener, ui, parent);
    // Modal; returns kResultOk or kResultCancel, as passed to done().
    return about.exec();
}

}  // namespace gearloft
