#include "ui/main_dialog.h"

#include "ui/picture.h"
#include "ui/template_loader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

namespace gearloft {

namespace {

const char kTemplate[] = ":/gearloft/dialog/102.ui";
constexpr int kTemplateId = 102;

}  // namespace

MainDialog::MainDialog(AppState& state, QWidget* parent) : LevelDialog(state, parent) {
    m_form = LoadTemplate(QString::fromLatin1(kTemplate), this);
    if (m_form == nullptr) {
        qFatal("Gearloft: dialog template 102 is missing from the program's resources");
    }

    // The template's frame: caption, fixed size, its own task-bar button.
    setWindowTitle(m_form->windowTitle());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    m_form->move(0, 0);
    setFixedSize(m_form->size());
    setWindowIcon(ProgramIcon());

    static const char* const kSwitchNames[kSwitchCount] = {"c1001", "c1002", "c1003",
                                                           "c1004", "c1005", "c1006"};
    for (int i = 0; i < kSwitchCount; ++i) {
        m_switches[i] = RequireChild<QCheckBox>(m_form, kSwitchNames[i], kTemplateId);
    }
    m_spin = RequireChild<QSpinBox>(m_form, "c1008", kTemplateId);
    m_spin->installEventFilter(this);
    if (QLineEdit* buddy = m_spin->findChild<QLineEdit*>()) {
        m_countField = buddy;
        buddy->setObjectName(QStringLiteral("c1007"));
        // The field keeps what the user types, in range or not, until it is
        // left; the spin box then takes a number in range as its position
        // and shows its last valid position again for anything else. Without
        // this, the spin box's own validator drops the keystroke that leaves
        // the range, and 256 silently becomes 25.
        buddy->setValidator(nullptr);
    }
    // The position changes when an entry is finished, not with each key, so
    // that the last valid position is the one before an entry that fails.
    m_spin->setKeyboardTracking(false);
    m_spin->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // Greyed together with the controls they name.
    m_spearsLabel = m_form->findChild<QWidget*>(QStringLiteral("labelSpears"));
    m_weaponsTitle = m_form->findChild<QWidget*>(QStringLiteral("groupWeapons"));
    m_aboutIcon = RequireChild<QLabel>(m_form, "c57664", kTemplateId);
    m_aboutIcon->setPixmap(ProgramIcon().pixmap(m_aboutIcon->size(), devicePixelRatioF()));
    m_aboutIcon->setCursor(HandCursor(devicePixelRatioF()));
    m_aboutIcon->installEventFilter(this);

    Commands commands;
    commands.save = RequireChild<QPushButton>(m_form, "c1010", kTemplateId);
    commands.restore = RequireChild<QPushButton>(m_form, "c1014", kTemplateId);
    commands.start = RequireChild<QPushButton>(m_form, "c1", kTemplateId);
    commands.quit = RequireChild<QPushButton>(m_form, "c2", kTemplateId);
    commands.load = RequireChild<QPushButton>(m_form, "c1009", kTemplateId);
    static_cast<QPushButton*>(commands.save)->setDefault(true);

    m_spin->setRange(0, 255);
    m_spin->setValue(0);

    InitializeLevel(RequireChild<QComboBox>(m_form, "c1000", kTemplateId), commands);
}

MainDialog::~MainDialog() = default;

bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_spin && IsStep(event)) {
        TakeTypedCountBeforeStep();
    }
    if (watched == m_aboutIcon && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        m_aboutIcon->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        ShowAbout();
        return true;
    }
    return LevelDialog::eventFilter(watched, event);
}

bool MainDialog::IsStep(const QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        return true;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
           key == Qt::Key_PageDown;
}

void MainDialog::TakeTypedCountBeforeStep() {
    // The spin box steps from a typed number in range by itself, but does
    // nothing at all while the field holds anything else. A step starts from
    // the typed number brought into the range, or from the last valid count
    // when the text is no number.
    if (m_countField == nullptr || !m_spin->isEnabled()) {
        return;
    }
    bool ok = false;
    const long long typed = m_countField->text().trimmed().toLongLong(&ok, 10);
    if (ok) {
        m_spin->setValue(
            static_cast<int>(std::clamp<long long>(typed, m_spin->minimum(), m_spin->maximum())));
    } else {
        m_spin->interpretText();
    }
}

bool MainDialog::ExchangeEditorsFromControls(LevelFields& fields) {
    // Takes the count's text as the spin box does when the field is left:
    // a number in range becomes the position, anything else shows the last
    // valid position again, which is the one that Save writes.
    m_spin->interpretText();
    for (int i = 0; i < kSwitchCount; ++i) {
        fields.switches[i] = m_switches[i]->isChecked();
    }
    fields.spears = static_cast<std::uint32_t>(std::clamp(m_spin->value(), 0, 255));
    return true;
}

void MainDialog::ExchangeEditorsToControls(const LevelFields& fields) {
    for (int i = 0; i < kSwitchCount; ++i) {
        m_switches[i]->setChecked(fields.switches[i]);
    }
    m_spin->setValue(SpinPosition(fields.spears));
}

void MainDialog::SetEditingEnabled(bool enabled) {
    for (QCheckBox* box : m_switches) {
        box->setEnabled(enabled);
    }
    m_spin->setEnabled(enabled);
    for (QWidget* caption : {m_spearsLabel, m_weaponsTitle}) {
        if (caption != nullptr) {
            caption->setEnabled(enabled);
        }
    }
}

}  // namespace gearloft
