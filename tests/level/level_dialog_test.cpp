// What both main dialogs do the same way, whatever they look like: the level
// list, Save over a file changed on disk, the stored position, F1. Each test
// runs once per look in LevelDialogTypes, driving the dialog through the
// controls that every look names alike: the level list c1000, Save c1010 and
// the count's text field c1007.
#include "app/app_state.h"
#include "app/url_opener.h"
#include "app/user_interaction.h"
#include "platform/desktop_url_opener.h"
#include "platform/message_box_interaction.h"
#include "tests/level/level_fixtures.h"
#include "tests/support/find_control.h"
#include "tests/support/gui_platform.h"
#include "ui/level_list.h"
#include "ui/main_dialog.h"
#include "ui/resource_module.h"
#include "ui/skinned_main_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace gearloft {
namespace {

using testing::LevelFixture;
using testing::ReadFileBytes;
using testing::ReadRecord;
using testing::WordAt;

// How a test makes a dialog of each look; a look added to LevelDialogTypes
// brings its own specialisation.
template <typename Dialog>
struct DialogMaker;

template <>
struct DialogMaker<MainDialog> {
    static std::unique_ptr<LevelDialog> Make(AppState& state) {
        return std::make_unique<MainDialog>(state);
    }
    // The spin box takes any text: what is no number in range shows the
    // last valid count again, so its exchange never fails.
    static constexpr bool kRefusesNonNumbers = false;
    // Enter presses the default button, Save, here.
    static constexpr bool kEnterStarts = false;
};

// The skinned look on the program's own skin resources.
template <>
struct DialogMaker<SkinnedMainDialog> {
    static std::unique_ptr<LevelDialog> Make(AppState& state) {
        return std::make_unique<SkinnedMainDialog>(state, ResourceModule::Program());
    }
    // The count field must hold an integer: "Please enter an integer."
    static constexpr bool kRefusesNonNumbers = true;
    static constexpr bool kEnterStarts = true;
};

template <typename Dialog>
class LevelDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        state.tessera = testing::Tessera();
        state.game.strGameDir = dir.path() + QStringLiteral("/game/");
        state.programPath = dir.path() + QStringLiteral("/bin/gearloft");
        // The build folder's layout: levels.cfg and the help file beside it.
        state.paths = ResolveAppPaths(state.programPath, QProcessEnvironment(), dir.path());
        state.ui = &ui;
        state.urlOpener = &urlOpener;
    }

    QString PathOf(int row) const {
        return state.game.strGameDir + QStringLiteral("Qel_Rifs/") + catalogue.stem(row) +
               QStringLiteral(".rif");
    }

    // Creates the dialog, shows it and lets its posted Load run.
    LevelDialog& Open() {
        dialog = DialogMaker<Dialog>::Make(state);
        dialog->show();
        QCoreApplication::processEvents();
        return *dialog;
    }

    template <typename T>
    T* Control(const char* id) {
        return testing::FindControl<T>(*dialog, id);
    }
    QComboBox* LevelList() { return Control<QComboBox>("c1000"); }
    QLineEdit* CountField() { return Control<QLineEdit>("c1007"); }

    void TypeCount(const QString& text) {
        QLineEdit* field = CountField();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    void Click(const char* id) { QTest::mouseClick(Control<QPushButton>(id), Qt::LeftButton); }
    void Save() { Click("c1010"); }

    QTemporaryDir dir;
    AppState state;
    testing::RecordingUserInteraction ui;
    DesktopUrlOpener urlOpener;  // the program's own, as F1 uses it
    LevelCatalogue catalogue;
    std::unique_ptr<LevelDialog> dialog;
};

using LevelDialogTypes = ::testing::Types<MainDialog, SkinnedMainDialog>;
TYPED_TEST_SUITE(LevelDialogTest, LevelDialogTypes);

TYPED_TEST(LevelDialogTest, WheelOverTheClosedListKeepsTheLevelAndItsEdits) {
    LevelFixture first;
    first.spears = 7;
    LevelFixture second;
    second.spears = 88;
    testing::WriteLevelFile(this->PathOf(0), first);
    testing::WriteLevelFile(this->PathOf(1), second);
    this->Open();
    this->TypeCount(QStringLiteral("42"));  // an unsaved edit
    QComboBox* list = this->LevelList();
    for (int delta : {-120, 120, -120}) {
        const QPointF at(list->width() / 2.0, list->height() / 2.0);
        QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(this->CountField()->text(), QStringLiteral("42"));
    EXPECT_EQ(this->state.settings.GetInt("Settings", "Last Level", -1), 0);

    // The keyboard, with the focus on the list, still chooses a level.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(this->CountField()->text(), QStringLiteral("88"));
    EXPECT_EQ(this->state.settings.GetInt("Settings", "Last Level", -1), 1);
}

TYPED_TEST(LevelDialogTest, SaveOverALevelChangedOnDiskAsksFirst) {
    struct Case {
        ChangedFileAnswer answer;
        const char* name;
    } const cases[] = {
        {ChangedFileAnswer::Overwrite, "overwrite"},
        {ChangedFileAnswer::Reload, "reload"},
        {ChangedFileAnswer::Cancel, "cancel"},
    };
    LevelFixture theirs;  // what another program writes while the level is open
    theirs.equipment = 0x3F;
    theirs.spears = 99;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->ui.asked.clear();
        this->ui.changedFileAnswer = c.answer;
        LevelFixture ours;
        ours.equipment = 0x17;
        ours.spears = 7;
        const QString path = this->PathOf(0);
        testing::WriteLevelFile(path, ours);
        this->Open();
        this->TypeCount(QStringLiteral("42"));
        testing::WriteLevelFile(path, theirs);
        const QByteArray changed = ReadFileBytes(path);
        this->Save();
        EXPECT_EQ(this->ui.asked, std::vector<QString>{path});
        const QByteArray record = ReadRecord(path);
        switch (c.answer) {
            case ChangedFileAnswer::Overwrite:
                // The dialog's switches, as loaded, and its count.
                EXPECT_EQ(WordAt(record, 16), 0x17u);
                EXPECT_EQ(WordAt(record, 20), 42u);
                break;
            case ChangedFileAnswer::Reload:
                EXPECT_EQ(ReadFileBytes(path), changed);
                EXPECT_EQ(this->CountField()->text(), QStringLiteral("99"));
                break;
            case ChangedFileAnswer::Cancel:
                EXPECT_EQ(ReadFileBytes(path), changed);
                EXPECT_EQ(this->CountField()->text(), QStringLiteral("42"));  // kept to retry
                break;
        }
        // Overwritten or reloaded, the file is again the one the dialog
        // holds; cancelled, it is still someone else's and Save asks again.
        this->Save();
        EXPECT_EQ(this->ui.asked.size(), c.answer == ChangedFileAnswer::Cancel ? 2u : 1u);
        EXPECT_TRUE(this->ui.messages.empty());
        this->dialog.reset();
    }
}

TYPED_TEST(LevelDialogTest, OpenListIsAsWideAsItsLongestNameUpToTheScreen) {
    ASSERT_TRUE(QDir().mkpath(this->dir.path() + QStringLiteral("/bin")));
    QFile cfg(this->dir.path() + QStringLiteral("/bin/levels.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[Level 3]\nName=" + QByteArray(3000, 'W') + "\n");
    cfg.close();
    testing::WriteLevelFile(this->PathOf(0), LevelFixture{});
    this->Open();
    QComboBox* list = this->LevelList();
    const QRect available = list->screen()->availableGeometry();
    list->showPopup();
    QCoreApplication::processEvents();
    const QWidget* popup = list->view()->window();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_LE(popup->width(), available.width() - kLevelListScreenMargin);
    EXPECT_GE(popup->width(), list->width());
    EXPECT_GE(popup->x(), available.left());
    EXPECT_LE(popup->x() + popup->width(), available.x() + available.width());
    list->hidePopup();

    // Without the long name the open list fits the longest built-in name.
    QFile::remove(cfg.fileName());
    this->dialog.reset();
    this->Open();
    this->LevelList()->showPopup();
    QCoreApplication::processEvents();
    QAbstractItemView* view = this->LevelList()->view();
    EXPECT_GE(view->viewport()->width(), view->sizeHintForColumn(0));
    this->LevelList()->hidePopup();
}

TYPED_TEST(LevelDialogTest, StoredPositionNearAnEdgeKeepsTheWindowWhollyOnTheScreen) {
    testing::WriteLevelFile(this->PathOf(0), LevelFixture{});
    if (!testing::PlatformPlacesWindows()) {
        // The platform reports no position, so none is stored over the one
        // the player had.
        this->state.settings.SetInt("Settings", "Pos X", 20);
        this->state.settings.SetInt("Settings", "Pos Y", 30);
        this->Open();
        this->dialog->reject();
        EXPECT_EQ(this->state.settings.GetInt("Settings", "Pos X", -1), 20);
        EXPECT_EQ(this->state.settings.GetInt("Settings", "Pos Y", -1), 30);
        GTEST_SKIP() << "the platform does not place windows";
    }
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint stored : {available.bottomRight(), QPoint(available.right() - 5, 10),
                                QPoint(10, available.bottom() - 5), QPoint(20, 30)}) {
        this->state.settings.SetInt("Settings", "Pos X", stored.x());
        this->state.settings.SetInt("Settings", "Pos Y", stored.y());
        this->Open();
        const QRect frame = this->dialog->frameGeometry();
        EXPECT_TRUE(available.contains(frame))
            << stored.x() << "," << stored.y() << " -> " << frame.x() << "," << frame.y();
        if (stored == QPoint(20, 30)) {
            EXPECT_EQ(this->dialog->pos(), stored);  // a position that fits is kept
        }
        this->dialog.reset();
    }
}

TYPED_TEST(LevelDialogTest, F1TellsAMissingHelpFileFromOneNothingCanShow) {
    testing::WriteLevelFile(this->PathOf(0), LevelFixture{});
    this->state.paths.helpFile = this->dir.path() + QStringLiteral("/gearloft.html");
    this->Open();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        GTEST_SKIP() << "only the offscreen platform surely has no viewer for the file";
    }
    QTest::keyClick(this->dialog.get(), Qt::Key_F1);
    QFile help(this->state.paths.helpFile);
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.write("<html></html>");
    help.close();
    // The offscreen platform has no viewer for the file.
    QTest::keyClick(this->dialog.get(), Qt::Key_F1);
    ASSERT_EQ(this->ui.messages.size(), 2u);
    EXPECT_EQ(
        this->ui.messages[0].text,
        QStringLiteral("ERROR: Cannot open the help file '%1'!").arg(this->state.paths.helpFile));
    EXPECT_EQ(this->ui.messages[1].text,
              QStringLiteral("ERROR: No program to show the help file was found!\nThe help file "
                             "is '%1'; open it with a web browser.")
                  .arg(this->state.paths.helpFile));
    EXPECT_EQ(this->ui.messages[1].icon, MessageIcon::Error);
}

// F1 hands the help file to the program's UrlOpener, the seam that About's
// links use too: one call with the file's address, and the help message
// when the opener refuses or there is none.
TYPED_TEST(LevelDialogTest, F1HandsTheHelpFileToTheUrlOpener) {
    class RecordingOpener : public UrlOpener {
    public:
        bool Open(const QUrl& url, QString* error) override {
            urls.push_back(url);
            if (!accept && error != nullptr) {
                *error = QStringLiteral("refused");
            }
            return accept;
        }
        std::vector<QUrl> urls;
        bool accept = true;
    };
    testing::WriteLevelFile(this->PathOf(0), LevelFixture{});
    this->state.paths.helpFile = this->dir.path() + QStringLiteral("/gearloft.html");
    QFile help(this->state.paths.helpFile);
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    RecordingOpener opener;
    this->state.urlOpener = &opener;
    this->Open();
    this->dialog->OpenHelp();
    ASSERT_EQ(opener.urls.size(), 1u);
    EXPECT_EQ(opener.urls[0], QUrl::fromLocalFile(this->state.paths.helpFile));
    EXPECT_TRUE(this->ui.messages.empty());

    const QString noViewer =
        QStringLiteral(
            "ERROR: No program to show the help file was found!\nThe help file is "
            "'%1'; open it with a web browser.")
            .arg(this->state.paths.helpFile);
    opener.accept = false;
    this->dialog->OpenHelp();
    EXPECT_EQ(opener.urls.size(), 2u);
    this->state.urlOpener = nullptr;
    this->dialog->OpenHelp();
    ASSERT_EQ(this->ui.messages.size(), 2u);
    for (const auto& message : this->ui.messages) {
        EXPECT_EQ(message.text, noViewer);
        EXPECT_EQ(message.icon, MessageIcon::Error);
    }
}

TYPED_TEST(LevelDialogTest, ACountThatCannotBeTakenBlocksStartAndSave) {
    using Maker = DialogMaker<TypeParam>;
    enum class Command { StartButton, Enter, Save, Restore };
    struct Case {
        Command command;
        const char* name;
    } const cases[] = {
        {Command::StartButton, "Start"},
        {Command::Enter, "Enter"},
        {Command::Save, "Save"},
        {Command::Restore, "Restore"},
    };
    for (const char* typed : {"", "abc", "-"}) {
        for (const Case& c : cases) {
            if (c.command == Command::Enter && !Maker::kEnterStarts) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + " after \"" + typed + "\"");
            LevelFixture fixture;
            fixture.equipment = 0x01;
            fixture.spears = 7;
            testing::WriteLevelFile(this->PathOf(0), fixture);
            const QByteArray file = ReadFileBytes(this->PathOf(0));
            this->ui.messages.clear();
            this->state.strLaunchParameters.clear();
            this->Open();
            this->TypeCount(QString::fromLatin1(typed));
            QSignalSpy finished(this->dialog.get(), &QDialog::finished);
            switch (c.command) {
                case Command::StartButton:
                    this->Click("c1");
                    break;
                case Command::Enter:
                    QTest::keyClick(this->CountField(), Qt::Key_Return);
                    break;
                case Command::Save:
                    this->Save();
                    break;
                case Command::Restore:
                    this->Click("c1014");
                    break;
            }
            QCoreApplication::processEvents();
            if (c.command == Command::Restore) {
                // Restore puts the defaults into the controls before it
                // takes them, so the typed text is replaced, not refused.
                EXPECT_TRUE(this->ui.messages.empty());
                EXPECT_EQ(WordAt(ReadRecord(this->PathOf(0)), 20), 30u);
                EXPECT_EQ(this->CountField()->text(), QStringLiteral("30"));
            } else if (Maker::kRefusesNonNumbers) {
                ASSERT_EQ(this->ui.messages.size(), 1u);
                EXPECT_EQ(this->ui.messages[0].text, QStringLiteral("Please enter an integer."));
                // The dialog stays open on the field, nothing was written and
                // no game starts.
                EXPECT_EQ(finished.count(), 0);
                EXPECT_TRUE(this->dialog->isVisible());
                EXPECT_TRUE(this->state.strLaunchParameters.isEmpty());
                EXPECT_EQ(ReadFileBytes(this->PathOf(0)), file);
                EXPECT_EQ(this->dialog->focusWidget(), this->CountField());

                // Corrected, the same command goes through.
                this->TypeCount(QStringLiteral("12"));
                if (c.command == Command::Save) {
                    this->Save();
                    EXPECT_EQ(WordAt(ReadRecord(this->PathOf(0)), 20), 12u);
                } else {
                    this->Click("c1");
                    EXPECT_EQ(finished.count(), 1);
                    EXPECT_EQ(this->dialog->result(), kResultStart);
                }
                EXPECT_EQ(this->ui.messages.size(), 1u);
            } else {
                EXPECT_TRUE(this->ui.messages.empty());
                EXPECT_EQ(this->CountField()->text(), QStringLiteral("7"));
                if (c.command == Command::Save) {
                    EXPECT_EQ(WordAt(ReadRecord(this->PathOf(0)), 20), 7u);
                } else {
                    EXPECT_EQ(finished.count(), 1);
                    EXPECT_EQ(this->dialog->result(), kResultStart);
                }
            }
            this->dialog.reset();
        }
    }
}

TYPED_TEST(LevelDialogTest, MessageBoxIsCentredOverTheDialogAndModal) {
    // The level is missing, so the first Load says so in a real message box.
    MessageBoxInteraction boxes;
    this->state.ui = &boxes;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The dialog in the screen's lower right corner, far from its centre.
    this->state.settings.SetInt("Settings", "Pos X", available.right());
    this->state.settings.SetInt("Settings", "Pos Y", available.bottom());
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QRect box;
    // Reads the box once it is up and closes it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (shown == nullptr || !shown->isVisible()) {
            return;
        }
        watch.stop();
        parent = shown->parentWidget();
        modality = shown->windowModality();
        box = shown->frameGeometry();
        shown->button(QMessageBox::Ok)->click();
    });
    watch.start(10);
    this->Open();
    for (int i = 0; i < 500 && watch.isActive(); ++i) {
        QTest::qWait(10);
    }
    ASSERT_TRUE(box.isValid()) << "no message box";
    EXPECT_EQ(parent, this->dialog.get());
    EXPECT_NE(modality, Qt::NonModal);
    if (!testing::PlatformPlacesWindows()) {
        GTEST_SKIP() << "the platform does not tell where windows are";
    }
    const QRect frame = this->dialog->frameGeometry();
    ASSERT_NE(frame.center(), available.center());
    const QPoint offset = box.center() - frame.center();
    EXPECT_LE(offset.manhattanLength(), 4)
        << "box centre " << box.center().x() << "," << box.center().y() << ", dialog centre "
        << frame.center().x() << "," << frame.center().y();
}

TYPED_TEST(LevelDialogTest, RightClickAnywhereOpensTheContextMenu) {
    testing::WriteLevelFile(this->PathOf(0), LevelFixture{});
    this->Open();
    // The dialog's own surface, a command button, a switch and the closed
    // level list. (The count field keeps the editing menu of a text field.)
    for (const char* id : {"", "c1010", "c1001", "c1000"}) {
        SCOPED_TRACE(id);
        QWidget* target = *id == '\0' ? this->dialog.get() : this->template Control<QWidget>(id);
        // Right-clicking at one pixel in from the corner: inside every
        // control, and on the dialog's surface clear of them.
        // The click goes to the window, as the window system delivers it,
        // so the control under the pointer gets it first.
        const QPoint at = target->mapTo(this->dialog.get(), QPoint(2, 2));
        QTest::mouseClick(this->dialog->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
        QMenu* menu = this->dialog->template findChild<QMenu*>();
        if (menu == nullptr) {
            ADD_FAILURE() << "no menu";
            continue;
        }
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("Windows standard"));
        menu->close();
        QCoreApplication::processEvents();
    }
}

}  // namespace
}  // namespace gearloft
