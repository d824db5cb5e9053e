#include "ui/skinned_main_dialog.h"

#include "app/app_state.h"
#include "app/debug_output.h"
#include "app/settings_keys.h"
#include "app/user_interaction.h"
#include "ui/picture.h"
#include "ui/skin_loader.h"
#include "ui/template_loader.h"
#include "ui/window_drag.h"

#include <QBitmap>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <cstring>

namespace gearloft {

const std::array<ButtonFaces, kFaceButtonCount> kButtonFaces = {{
    {"c57664", 148, 150, -1},  // About
    {"c1", 149, 151, -1},      // Start
    {"c2", 153, 152, -1},      // Quit
    {"c1014", 155, 154, -1},   // Restore
    {"c1010", 157, 156, -1},   // Save
    {"c1003", 158, 159, 2},    // Disk
    {"c1004", 160, 162, 3},    // Grappling hook
    {"c1002", 161, 163, 1},    // Shoulder cannon
    {"c1001", 164, 168, 0},    // Pistol
    {"c1006", 165, 169, 5},    // Jet pack
    {"c1005", 167, 166, 4},    // Medicomp
}};

namespace {

constexpr int kTemplateId = 103;
constexpr int kBackgroundId = 147;
constexpr unsigned kInitDialogMessage = 272;

// The largest picture a skin may supply, per side. The dialog is 360 x 208
// and its faces far smaller, so this leaves room for pictures drawn for
// screens of five times the density; beyond it a picture would cost up to
// 400 MB and seconds of decoding at every paint (pictures are read anew for
// each), which no skin needs.
constexpr int kMaxPictureSide = 2048;

using InitSkinFunction = long (*)(void* window, unsigned message, unsigned long wParam,
                                  long lParam);

bool HasTransparentPixels(const QImage& picture) {
    if (picture.isNull() || !picture.hasAlphaChannel()) {
        return false;
    }
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 255) {
                return true;
            }
        }
    }
    return false;
}

// The text a button carries, as a reader says it: no mnemonic, no padding.
QString SpokenText(const QString& text) {
    QString spoken = text;
    spoken.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return spoken.trimmed();
}

}  // namespace

SkinnedMainDialog::SkinnedMainDialog(AppState& state, ResourceModule module, QWidget* parent)
    : LevelDialog(state, parent), m_module(module) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint);
    setWindowTitle(QStringLiteral("Gearloft"));
    setWindowIcon(ProgramIcon());

    m_form = LoadStandardTemplate(m_module.dialog(kTemplateId), this, &m_templateError);
    if (m_form != nullptr && !AttachControls()) {
        delete m_form;
        m_form = nullptr;
    }
    if (m_form == nullptr) {
        DebugOutput(QStringLiteral("ERROR: skin template: %1\n")
                        .arg(m_templateError)
                        .toLocal8Bit()
                        .constData());
        return;
    }

    // The skin's colours on every control; the equipment buttons and the
    // form itself let the background picture show through.
    setPalette(SkinPalette(state.skinBackColor, state.skinTextColor));
    m_form->setAttribute(Qt::WA_TranslucentBackground);
    m_form->setAutoFillBackground(false);
    // A background with transparent parts (rounded corners) shapes the
    // window: blended with the desktop where a compositor blends windows
    // (Wayland, X11 with a compositor), and cut to the parts at least half
    // opaque by a mask, which is all that X11 without a compositor offers
    // (there the transparent parts would show black). A skin's InitSkin
    // may set a mask of its own afterwards.
    const QImage background = LoadPicture(kBackgroundId, 1);
    if (HasTransparentPixels(background)) {
        setAttribute(Qt::WA_TranslucentBackground);
        const QImage shape =
            background.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        setMask(QBitmap::fromImage(
            shape.createAlphaMask(Qt::ThresholdAlphaDither | Qt::ThresholdDither)));
    }
    auto* drag = new WindowDrag(this);
    drag->addHandle(m_form);

    if (state.skinModule) {
        const auto initSkin =
            reinterpret_cast<InitSkinFunction>(state.skinModule->resolve("InitSkin"));
        if (initSkin != nullptr) {
            initSkin(static_cast<QWidget*>(this), kInitDialogMessage, 0, 0);
        }
    }

    Commands commands;
    commands.about = Button("c57664");
    commands.start = Button("c1");
    commands.quit = Button("c2");
    commands.restore = Button("c1014");
    commands.save = Button("c1010");
    // Optional in a skin's template; hidden when it is there.
    commands.load = m_form->findChild<QPushButton*>(QStringLiteral("c1009"));
    InitializeLevel(m_form->findChild<QComboBox*>(QStringLiteral("c1000")), commands);
}

SkinnedMainDialog::~SkinnedMainDialog() = default;

bool SkinnedMainDialog::AttachControls() {
    QStringList problems;
    for (std::size_t i = 0; i < kButtonFaces.size(); ++i) {
        m_buttons[i] = FindControl<QPushButton>(m_form, kButtonFaces[i].control, problems);
    }
    m_countField = FindControl<QLineEdit>(m_form, "c1007", problems);
    FindControl<QComboBox>(m_form, "c1000", problems);
    if (!problems.isEmpty()) {
        m_templateError = m_module.dialog(kTemplateId) + QStringLiteral(": ") +
                          problems.join(QStringLiteral(", "));
        return false;
    }

    m_form->move(0, 0);
    setFixedSize(m_form->size());

    const QCursor hand = HandCursor(devicePixelRatioF());
    for (std::size_t i = 0; i < kButtonFaces.size(); ++i) {
        QPushButton* button = m_buttons[i];
        // The text is never drawn, but it names the button for a screen
        // reader and, as a tooltip, for a player who cannot tell faces apart.
        const QString spoken = SpokenText(button->text());
        button->setAccessibleName(spoken);
        button->setToolTip(spoken);
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setCursor(hand);
        button->installEventFilter(this);
        const int index = kButtonFaces[i].switchIndex;
        if (index >= 0) {
            connect(button, &QPushButton::clicked, this, [this, index] { ToggleSwitch(index); });
        }
    }

    m_countField->setAlignment(Qt::AlignCenter);
    m_countField->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), m_countField));
    return true;
}

int SkinnedMainDialog::exec() {
    if (m_form == nullptr) {
        AppState& app = state();
        app.ui->ShowMessage(QStringLiteral("ERROR: Failed to load Skin resources."),
                            MessageIcon::Error);
        settings::Write(app.settings, settings::kUseSkin, 1);
        // The restarted program opens the plain dialog; it would otherwise
        // meet this skin again and restart for ever.
        app.settings.SetString(settings::kSection, settings::kSkin, QByteArray(""));
        app.restartRequested = true;
        return kResultSkinFailed;
    }
    return LevelDialog::exec();
}

QPushButton* SkinnedMainDialog::Button(const char* control) const {
    for (std::size_t i = 0; i < kButtonFaces.size(); ++i) {
        if (std::strcmp(kButtonFaces[i].control, control) == 0) {
            return m_buttons[i];
        }
    }
    return nullptr;
}

void SkinnedMainDialog::ToggleSwitch(int index) {
    bool& on = m_switches[static_cast<std::size_t>(index)];
    on = !on;
    for (std::size_t i = 0; i < kButtonFaces.size(); ++i) {
        if (kButtonFaces[i].switchIndex == index) {
            m_buttons[i]->repaint();
        }
    }
}

int SkinnedMainDialog::FaceOf(const QWidget* button) const {
    for (std::size_t i = 0; i < kButtonFaces.size(); ++i) {
        if (m_buttons[i] != nullptr && m_buttons[i] == button) {
            const ButtonFaces& faces = kButtonFaces[i];
            bool on = m_buttons[i]->isDown();
            if (faces.switchIndex >= 0) {
                on = on || m_switches[static_cast<std::size_t>(faces.switchIndex)];
            }
            return on ? faces.onFace : faces.offFace;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Painting: every picture is read anew for each paint

QImage SkinnedMainDialog::LoadPicture(int id, qreal devicePixelRatio) const {
    const QString path = m_module.bitmap(id);
    RefusedPicture refused;
    QImage picture = ReadPicture(path, devicePixelRatio, kMaxPictureSide, &refused);
    // Said once per picture: it is asked for at every paint.
    if (!refused.path.isEmpty() && !m_refusedPictures.contains(id)) {
        m_refusedPictures.insert(id);
        DebugOutput(QStringLiteral("WARNING: skin picture %1 is %2 x %3 pixels, more than "
                                   "%4 x %4: left out\n")
                        .arg(refused.path)
                        .arg(refused.size.width())
                        .arg(refused.size.height())
                        .arg(kMaxPictureSide)
                        .toLocal8Bit()
                        .constData());
    }
    return picture;
}

bool SkinnedMainDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        auto* button = qobject_cast<QPushButton*>(watched);
        const int face = FaceOf(button);
        if (face != 0) {
            QPainter painter(button);
            const QImage image = LoadPicture(face, PaintRatio(painter));
            // A missing face leaves the button's standard look, so the skin
            // stays usable.
            if (image.isNull()) {
                painter.end();
                return false;
            }
            DrawPicture(painter, button->rect(), image);
            return true;
        }
    }
    return LevelDialog::eventFilter(watched, event);
}

void SkinnedMainDialog::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QImage background = LoadPicture(kBackgroundId, PaintRatio(painter));
    if (background.isNull()) {
        painter.end();
        LevelDialog::paintEvent(event);
        return;
    }
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        // The picture's own transparency is the window's shape.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    }
    DrawPicture(painter, rect(), background);
}

void SkinnedMainDialog::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else {
            accept();
        }
        return;
    }
    LevelDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// Data exchange: the switches are the equipment buttons' on state, the
// count field is a signed integer

bool SkinnedMainDialog::ExchangeEditorsFromControls(LevelFields& fields) {
    fields.switches = m_switches;
    bool ok = false;
    const int value = m_countField->text().trimmed().toInt(&ok, 10);
    if (!ok) {
        state().ui->ShowMessage(QStringLiteral("Please enter an integer."), MessageIcon::Error);
        m_countField->setFocus();
        m_countField->selectAll();
        return false;
    }
    fields.spears = FieldCountToSave(value);
    return true;
}

void SkinnedMainDialog::ExchangeEditorsToControls(const LevelFields& fields) {
    // Only what changed is drawn again: each drawing reads its pictures
    // anew, the background's under the count field too.
    const auto shown = m_switches;
    m_switches = fields.switches;
    const QString text = QString::number(static_cast<std::int32_t>(fields.spears));
    if (m_countField->text() != text) {
        m_countField->setText(text);
    }
    for (std::size_t i = 0; i < kButtonFaces.size(); ++i) {
        const int index = kButtonFaces[i].switchIndex;
        if (index >= 0 &&
            shown[static_cast<std::size_t>(index)] != m_switches[static_cast<std::size_t>(index)]) {
            m_buttons[i]->update();
        }
    }
}

void SkinnedMainDialog::SetEditingEnabled(bool enabled) {
    for (std::size_t i = 0; i < kButtonFaces.size(); ++i) {
        if (kButtonFaces[i].switchIndex >= 0) {
            m_buttons[i]->setEnabled(enabled);
        }
    }
    m_countField->setEnabled(enabled);
}

}  // namespace gearloft
