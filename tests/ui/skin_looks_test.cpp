// How the shipped looks come out on screen: every face at its button's
// size at 1x and 2x, the 2x pictures used on a screen of ratio 2, the count
// field wide enough for three digits, and the level list closed (names cut
// with "…") and open (a scrolling drop-down in the list's colours).
#include "app/app_state.h"
#include "tests/level/level_fixtures.h"
#include "tests/support/find_control.h"
#include "ui/about_dialog.h"
#include "ui/level_list.h"
#include "ui/main_dialog.h"
#include "ui/picture.h"
#include "ui/resource_module.h"
#include "ui/skin_loader.h"
#include "ui/skinned_main_dialog.h"
#include "ui/splash_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorSpace>
#include <QComboBox>
#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace gearloft {
namespace {

// The program's own pictures, and the two skins the program ships.
struct Look {
    const char* name;
    const char* description;  // beside the program; null for its own pictures
};
const Look kLooks[] = {
    {"program", nullptr},
    {"Brass Workshop", "workshop.skn"},
    {"Night Console", "console.skn"},
};

class SkinLooksTest : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        state.tessera = testing::Tessera();
        state.game.strGameDir = dir.path() + QStringLiteral("/game/");
        state.programPath = QStringLiteral(PROGRAM_DIR "/gearloft");
        state.paths.skinFolders = {QStringLiteral(PROGRAM_DIR)};
        state.ui = &ui;
        if (GetParam().description != nullptr) {
            ASSERT_TRUE(LoadSkin(
                state,
                QStringLiteral(PROGRAM_DIR "/%1").arg(QLatin1String(GetParam().description))));
        }
        module = ResourceModule::Skin(state.skinModule.get());
        dialog = std::make_unique<SkinnedMainDialog>(state, module);
        ASSERT_TRUE(dialog->templateLoaded()) << dialog->templateError().toStdString();
        dialog->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        dialog.reset();
        ReleaseSkin(state);
        QApplication::setPalette(QPalette());
    }

    template <typename T>
    T* Control(const char* id) {
        return testing::FindControl<T>(*dialog, id);
    }

    // The dialog as drawn on a screen of that ratio.
    QImage Rendered(int ratio) {
        QImage image(dialog->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        dialog->render(&image);
        image.setDevicePixelRatio(1);
        return image;
    }

    QTemporaryDir dir;
    AppState state;
    testing::RecordingUserInteraction ui;
    ResourceModule module;
    std::unique_ptr<SkinnedMainDialog> dialog;
};

// A picture as its pixels alone, in the format widgets render into: the
// colour space that a file may name takes no part in the comparison.
QImage Opaque(const QImage& image) {
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    pixels.setColorSpace(QColorSpace());
    return pixels;
}

TEST_P(SkinLooksTest, EveryFaceIsItsButtonsSizeAtOneAndTwoTimes) {
    for (const ButtonFaces& faces : kButtonFaces) {
        const QSize button = Control<QPushButton>(faces.control)->size();
        for (const int face : {faces.offFace, faces.onFace}) {
            SCOPED_TRACE(QStringLiteral("%1 face %2")
                             .arg(QLatin1String(faces.control))
                             .arg(face)
                             .toStdString());
            const QString path = module.bitmap(face);
            EXPECT_EQ(QImageReader(path).size(), button);
            EXPECT_EQ(QImageReader(DoubleSizePath(path)).size(), button * 2);
        }
    }
    // No face lies over another.
    for (std::size_t i = 0; i < kButtonFaces.size(); ++i) {
        const QRect a = Control<QPushButton>(kButtonFaces[i].control)->geometry();
        for (std::size_t j = i + 1; j < kButtonFaces.size(); ++j) {
            const QRect b = Control<QPushButton>(kButtonFaces[j].control)->geometry();
            EXPECT_FALSE(a.intersects(b))
                << kButtonFaces[i].control << " and " << kButtonFaces[j].control;
        }
    }
    const QString background = module.bitmap(147);
    EXPECT_EQ(QImageReader(background).size(), dialog->size());
    EXPECT_EQ(QImageReader(DoubleSizePath(background)).size(), dialog->size() * 2);
}

TEST_P(SkinLooksTest, EachRatioDrawsItsOwnPicturesPixelForPixel) {
    auto* start = Control<QPushButton>("c1");
    auto* quit = Control<QPushButton>("c2");
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE(ratio);
        const QImage shown = Rendered(ratio);
        for (QPushButton* button : {start, quit}) {
            const QRect at(button->mapTo(dialog.get(), QPoint(0, 0)) * ratio,
                           button->size() * ratio);
            QString face = module.bitmap(dialog->FaceOf(button));
            if (ratio == 2) {
                face = DoubleSizePath(face);
            }
            EXPECT_EQ(shown.copy(at), Opaque(QImage(face))) << face.toStdString();
        }
        // The background where no control covers it: the top left corner's
        // inside, away from any rounded outline.
        QString background = module.bitmap(147);
        if (ratio == 2) {
            background = DoubleSizePath(background);
        }
        const QRect corner(QPoint(24, 40) * ratio, QSize(8, 8) * ratio);
        EXPECT_EQ(shown.copy(corner), Opaque(QImage(background)).copy(corner));
    }
}

TEST_P(SkinLooksTest, TheCountFieldShowsThreeDigitsWhole) {
    auto* count = Control<QLineEdit>("c1007");
    QStyleOptionFrame option;
    option.initFrom(count);
    option.lineWidth = count->hasFrame() ? count->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                       &option, count)
                                         : 0;
    QRect contents = count->style()
                         ->subElementRect(QStyle::SE_LineEditContents, &option, count)
                         .marginsRemoved(count->textMargins());
    // QLineEdit keeps two pixels on each side and one for the text cursor.
    const int room = contents.width() - 2 * 2 - 1;
    const QFontMetrics metrics = count->fontMetrics();
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("255")), room);
    EXPECT_LE(metrics.height(), contents.height());
}

TEST_P(SkinLooksTest, ANameTooLongForTheClosedListEndsInAnEllipsis) {
    auto* list = Control<QComboBox>("c1000");
    int cut = 0;
    for (int row = 0; row < list->count(); ++row) {
        list->setCurrentIndex(row);
        const QString name = list->itemText(row);
        const QString shown = ClosedLevelListText(*list);
        SCOPED_TRACE(name.toStdString());
        if (shown != name) {
            ++cut;
            ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(name.startsWith(shown.chopped(1)));
        }
        EXPECT_LE(list->fontMetrics().horizontalAdvance(shown), list->width() - 20);
    }
    // The built-in names include some too long for the 161-pixel list.
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, list->count());
}

TEST_P(SkinLooksTest, TheOpenListIsAScrollingDropDownInTheSkinsColours) {
    auto* list = Control<QComboBox>("c1000");
    QTest::mouseClick(list, Qt::LeftButton);
    QCoreApplication::processEvents();
    QAbstractItemView* view = list->view();
    QWidget* popup = view->window();
    ASSERT_TRUE(popup->isVisible());
    const int rows = view->viewport()->height() / view->sizeHintForRow(0);
    EXPECT_GE(rows, kLevelListRows - 1);
    EXPECT_LE(rows, kLevelListRows);
    EXPECT_TRUE(view->verticalScrollBar()->isVisible());
    const QRect screen = list->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(popup->geometry()))
        << popup->geometry().x() << "," << popup->geometry().y() << " " << popup->width() << "x"
        << popup->height();
    EXPECT_GE(view->viewport()->width(),
              std::min(view->sizeHintForColumn(0), screen.width() - kLevelListScreenMargin));
    // The list's colours, which are the skin's in the skinned dialog, not
    // those of the menus.
    EXPECT_EQ(view->palette().color(QPalette::Base), list->palette().color(QPalette::Base));
    EXPECT_EQ(view->palette().color(QPalette::Text), list->palette().color(QPalette::Text));
    // As drawn: the last shown row is not the current one.
    const QImage drawn = view->viewport()->grab().toImage();
    const QRgb behindRow = drawn.pixel(drawn.width() - 4, drawn.height() - 3);
    EXPECT_EQ(QColor(behindRow), list->palette().color(QPalette::Base))
        << QColor(behindRow).name().toStdString();
    list->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(ShippedLooks, SkinLooksTest, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             QString name = QLatin1String(info.param.name);
                             name.remove(QLatin1Char(' '));
                             return name.toStdString();
                         });

// The plain dialog's level list, closed and open.
TEST(PlainLevelListTest, ClosedNamesAreCutWithAnEllipsisAndTheOpenListScrolls) {
    QTemporaryDir dir;
    AppState state;
    testing::RecordingUserInteraction ui;
    state.tessera = testing::Tessera();
    state.game.strGameDir = dir.path() + QStringLiteral("/game/");
    state.ui = &ui;
    MainDialog dialog(state);
    dialog.show();
    QCoreApplication::processEvents();
    auto* list = testing::FindControl<QComboBox>(dialog, "c1000");
    for (int row = 0; row < list->count(); ++row) {
        list->setCurrentIndex(row);
        const QString shown = ClosedLevelListText(*list);
        EXPECT_TRUE(shown == list->itemText(row) || shown.endsWith(QChar(0x2026)));
        EXPECT_LE(list->fontMetrics().horizontalAdvance(shown), list->width() - 20);
    }
    list->showPopup();
    QCoreApplication::processEvents();
    const int rows = list->view()->viewport()->height() / list->view()->sizeHintForRow(0);
    EXPECT_LE(rows, kLevelListRows);
    EXPECT_TRUE(list->view()->verticalScrollBar()->isVisible());
    list->hidePopup();
}

// A widget as drawn on a screen of that ratio, in device pixels.
QImage RenderedAt(QWidget& widget, int ratio) {
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

TEST(PictureDialogsTest, TheSplashAndTheAboutBoxDrawThePictureForTheirRatio) {
    SplashDialog splash(60000);
    AppState state;
    AboutDialog about(state.urlOpener, state.ui);
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE(ratio);
        const QString suffix = ratio == 2 ? QStringLiteral("@2x") : QString();
        const QImage splashPicture(QStringLiteral(":/gearloft/bitmap/144%1.png").arg(suffix));
        ASSERT_EQ(splashPicture.size(), QSize(400, 284) * ratio);
        EXPECT_EQ(splash.size(), QSize(400, 284));
        EXPECT_EQ(about.size(), QSize(522, 315));
        EXPECT_EQ(RenderedAt(splash, ratio), Opaque(splashPicture));
        // The About box's background where no control lies on it.
        const QImage aboutPicture(QStringLiteral(":/gearloft/bitmap/142%1.png").arg(suffix));
        const QRect field(QPoint(240, 296) * ratio, QSize(10, 10) * ratio);
        EXPECT_EQ(RenderedAt(about, ratio).copy(field), Opaque(aboutPicture).copy(field));
    }
}

// The hand cursor at 2x is the 2x picture with the hot spot on the same
// fingertip.
TEST(HandCursorTest, TheDoubleSizeCursorKeepsItsHotSpotOnTheFingertip) {
    for (const int ratio : {1, 2}) {
        const QCursor cursor = HandCursor(ratio);
        const QPixmap picture = cursor.pixmap();
        EXPECT_EQ(picture.devicePixelRatio(), ratio);
        EXPECT_EQ(picture.size(), QSize(32, 32) * ratio);
        const QPoint tip = cursor.hotSpot() * ratio;
        EXPECT_EQ(qAlpha(picture.toImage().pixel(tip)), 255) << ratio;
    }
}

}  // namespace
}  // namespace gearloft
